/*
 * Tests drive a decode channel through its public calls and check what arrives at the play
 * libraries of a shared fixture. Those libraries journal each call as text, so a test normally
 * opens a channel, drops the journal so far, acts, and compares what is left. The fixture can also
 * be told by name which library calls fail, which shows how return values and the open flag follow
 * the library. The display tests look instead at targets, windows and conversion counts. Windows
 * belong to the shared NewPlayer and change through queued events, so those tests must pump the
 * event loop before they look.
 */
#include "decodesoftchannel.h"
#include "displaytarget.h"
#include "fakeplayfixture.h"
#include "newplayer.h"
#include "renderstats.h"
#include "wndinfo.h"

#include <qmylabel.h>

#include <QApplication>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

// Empty because only their addresses matter: the channel has to hand them on unchanged, and Expand
// puts them into the expected text as %X and %Y.
void FileEnd(int, void *) {}
void DecodeError(int, int, void *) {}

// withoutLibraryNothingIsCalled walks the range from OpOpenLive to OpDecodePassword, so a new
// operation belongs between those two. It also needs a case in Run: without one Run answers false,
// which that test would take for a pass.
enum Op {
    OpOpenLive, OpOpenRecorded, OpCloseStream, OpOpenFile, OpCloseFile, OpStartPlay, OpStopPlay, OpInputData,
    OpPlaySound, OpStopSound, OpCapture, OpSetColor, OpGetColor, OpFast, OpSlow, OpPause, OpSetPos, OpGetPos,
    OpStepForward, OpStepBack, OpBufferValue, OpSourceRemain, OpResetSource, OpResetBuffer, OpRefresh, OpQueryInfo,
    OpStartRecord, OpStopRecord, OpSetVolume, OpGetVolume, OpSetParam, OpFileEnd, OpDecodePassword
};

// Storage for the pointer arguments. The journal holds their addresses, so the same object must go
// to both Run and Expand and stay alive until the comparison. The info size matches the 24 that
// Run passes to QueryInfo.
struct Args {
    char data[16] = {};
    char info[24] = {};
    int returned = 0;
    int param = 0;
    int user = 0;
};

// Runs one operation; every one but the opens runs on a channel opened on adapter 1's library first.
bool Run(CDecodeChannel &c, int op, Args &a)
{
    // Not initialised here, so the 0000 expected in the GetColor row must not be put down to this
    // function.
    int b, ct, s, h;
    switch (op) {
    case OpOpenLive: return c.OpenStream(0, 1, true);
    case OpOpenRecorded: return c.OpenStream(0, 1, false);
    case OpCloseStream: return c.CloseStream(0);
    case OpOpenFile: return c.OpenFile(0, 0, "/rec/01_cam.h264");
    case OpCloseFile: return c.CloseFile(0);
    case OpStartPlay: return c.StartPlay(reinterpret_cast<void *>(0x1234));
    case OpStopPlay: return c.StopPlay(0, 1);
    case OpInputData: return c.InputData(0, a.data, 10, 2);
    case OpPlaySound: return c.PlaySound(0);
    case OpStopSound: return c.StopSound(0);
    case OpCapture: return c.CapturePicture(0, "/pic.jpg", 0);
    case OpSetColor: return c.SetColor(0, 1, 2, 3, 4);
    case OpGetColor: return c.GetColor(0, &b, &ct, &s, &h);
    case OpFast: return c.PlayFast(0);
    case OpSlow: return c.PlaySlow(0);
    case OpPause: return c.Pause(0, true);
    case OpSetPos: return c.SetPlayPos(0, 0.5f);
    // Getters that return a number count as success when it is not zero. This works because the
    // fixture's libraries answer with nonzero values, such as 0.25 here, while a channel without a
    // library answers 0.
    case OpGetPos: return c.GetPlayPos(0) != 0.0f;
    case OpStepForward: return c.StepForward(0);
    case OpStepBack: return c.StepBack(0);
    case OpBufferValue: return c.GetBufferValue(0, 3) != 0;
    case OpSourceRemain: return c.GetSourceBufferRemain(0) != 0;
    case OpResetSource: return c.ResetSourceBuffer(0);
    case OpResetBuffer: return c.ResetBuffer(0);
    case OpRefresh: return c.RefreshPlay(0);
    case OpQueryInfo: return c.QueryInfo(0, 1, a.info, 24, &a.returned);
    case OpStartRecord: return c.StartRecord(0, "/rec.h264", 2);
    case OpStopRecord: return c.StopRecord(0);
    // 3 * 6553 is 19659, which the SetVolume row expects to reach the library unscaled.
    case OpSetVolume: return c.SetVolume(0, 3 * 6553);
    case OpGetVolume: return c.GetVolume(0) != 0;
    case OpSetParam: return c.SetParam(0, 10, &a.param);
    case OpFileEnd: return c.SetFileEndCallback(0, FileEnd, &a.user);
    case OpDecodePassword: return c.SetDecodePasswordCallback(0, DecodeError, &a.user);
    }
    // Reached only for a value that has no case above.
    return false;
}

// Turns a row's placeholders into the addresses of this run, which a static table cannot know. The
// text is taken by value because replace edits it in place. The percent sign keeps %C from
// matching letters within call names such as CloseStream.
QString Expand(QString text, const CDecodeChannel &c, const Args &a)
{
    using F = CFakePlayFixture;
    return text.replace("%C", F::Ptr(&c))
        .replace("%F", F::Ptr(reinterpret_cast<const void *>(&DecodedFrameCallback)))
        .replace("%E", F::Ptr(reinterpret_cast<const void *>(&EmptyPlayCallback)))
        .replace("%D", F::Ptr(a.data))
        .replace("%I", F::Ptr(a.info))
        .replace("%R", F::Ptr(&a.returned))
        .replace("%P", F::Ptr(&a.param))
        .replace("%U", F::Ptr(&a.user))
        .replace("%X", F::Ptr(reinterpret_cast<const void *>(&FileEnd)))
        .replace("%Y", F::Ptr(reinterpret_cast<const void *>(&DecodeError)));
}

// Windows are created, played and removed by queued events, so a count read without this may still
// be the old one. Several passes give events queued by other events their turn, and the fixed
// number ends the wait even when timers keep firing.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

}  // namespace

// Qt Test runs the private slots as tests, takes rows from the slot with the same name plus _data,
// and calls init before each test and each row. The libraries outlive a single test, so whatever a
// test changes in them has to be undone there.
class TestDecodeChannel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_play.reset(); }
    void init();
    void slotsMakeTheirOneCall_data();
    void slotsMakeTheirOneCall();
    void resultsComeFromTheLibrary();
    void withoutLibraryNothingIsCalled();
    void fileNamesPickTheLibrary_data();
    void fileNamesPickTheLibrary();
    void openFlagFollowsTheLibrary();
    void windowHandleOnlyForSelfDrawingLibraries();
    void displayTargets();
    void removedPaneGetsNoQueuedWindow();
    void channelGoneWithPanesAtTheEnd_data();
    void channelGoneWithPanesAtTheEnd();
    void stopPlayRemovesEveryTarget_data();
    void stopPlayRemovesEveryTarget();
    void pauseTogglesWindows_data();
    void pauseTogglesWindows();
    void framesReachVisiblePanesWhole();
    void stopSoundAll();

private:
    // Shared by the tests from initTestCase to cleanupTestCase; its journals and failure settings
    // carry over unless init resets them.
    std::unique_ptr<CFakePlayFixture> m_play;
};

void TestDecodeChannel::initTestCase()
{
    NewPlayer::GetInstance();  // on the GUI thread, as the main window does
    m_play = std::make_unique<CFakePlayFixture>();
    // A failure here makes Qt Test skip the tests, which would otherwise fail one by one for lack
    // of library 7.
    QVERIFY(m_play->Manager()->GetPlaySdk(7));
}

void TestDecodeChannel::init()
{
    // These are the factory codes the tests expect to have a library. Reading a journal also
    // empties it, so the discarded result is the point of the second call: calls left from an
    // earlier row would break the exact comparisons.
    for (int fac : {0, 3, 4, 7, 9, 11}) {
        m_play->SetFailing(fac, "");
        m_play->Journal(fac);
    }
}

void TestDecodeChannel::slotsMakeTheirOneCall_data()
{
    QTest::addColumn<int>("op");
    // The expected journal of library 7, with calls separated by a vertical bar and placeholders
    // filled in by Expand. The first argument is the channel's port, 5, not the 0 that Run passes.
    QTest::addColumn<QString>("calls");
    // Live and recorded streams differ only in the third argument: true from the caller becomes 0
    // here, false becomes 1 in the next row.
    QTest::newRow("7 live") << int(OpOpenLive) << "OpenStreamEx(5,7680000,0,%F,1,%C)";
    QTest::newRow("7 recorded") << int(OpOpenRecorded) << "OpenStreamEx(5,7680000,1,%F,1,%C)";
    QTest::newRow("8") << int(OpCloseStream) << "CloseStream(5)";
    QTest::newRow("9") << int(OpOpenFile) << "OpenFileEx(5,\"/rec/01_cam.h264\",%E,%F,%C)";
    QTest::newRow("10") << int(OpCloseFile) << "CloseFile(5)";
    // Run passes the handle 0x1234, but library 7 must get 0 because it does not draw into the
    // window itself.
    QTest::newRow("11") << int(OpStartPlay) << "StartPlay(5,0)";
    QTest::newRow("12") << int(OpStopPlay) << "StopPlay(5)";
    QTest::newRow("13") << int(OpInputData) << "InputData(5,%D,10,2)";
    QTest::newRow("14") << int(OpPlaySound) << "PlaySound(5)";
    QTest::newRow("15") << int(OpStopSound) << "StopSoundShare(5)";
    QTest::newRow("16") << int(OpCapture) << "CatchPic(5,\"/pic.jpg\",0)";
    QTest::newRow("17") << int(OpSetColor) << "SetColor(5,0,1,2,3,4)";
    QTest::newRow("18 zeroed locals") << int(OpGetColor) << "GetColor(5,0,0000)";
    QTest::newRow("19") << int(OpFast) << "PlayFast(5)";
    QTest::newRow("20") << int(OpSlow) << "PlaySlow(5)";
    QTest::newRow("21") << int(OpPause) << "PlayPause(5,1)";
    QTest::newRow("22") << int(OpSetPos) << "SetPlayPos(5,0.5)";
    QTest::newRow("23") << int(OpGetPos) << "GetPlayPos(5)";
    QTest::newRow("24") << int(OpStepForward) << "PlayOneByOneForhead(5)";
    QTest::newRow("25") << int(OpStepBack) << "PlayOneByOneBack(5)";
    QTest::newRow("26") << int(OpBufferValue) << "GetBufferValue(5,3)";
    QTest::newRow("27") << int(OpSourceRemain) << "GetSourceBufferRemain(5)";
    QTest::newRow("28") << int(OpResetSource) << "ResetSourceBuffer(5)";
    // The one row with two calls. Splitting at the bar makes their order part of the check.
    QTest::newRow("29 decoded, then source") << int(OpResetBuffer) << "ResetBuffer(5,3)|ResetBuffer1(5,1)";
    QTest::newRow("30") << int(OpRefresh) << "RefreshPlay(5)";
    QTest::newRow("31") << int(OpQueryInfo) << "QueryInfo(5,1,%I,24,%R)";
    QTest::newRow("32") << int(OpStartRecord) << "StartDataRecord(5,\"/rec.h264\",2)";
    QTest::newRow("33") << int(OpStopRecord) << "StopDataRecord(5)";
    QTest::newRow("34") << int(OpSetVolume) << "SetVolume(5,19659)";
    QTest::newRow("35") << int(OpGetVolume) << "GetVolume(5)";
    QTest::newRow("36") << int(OpSetParam) << "SetParam(5,10,%P)";
    QTest::newRow("37") << int(OpFileEnd) << "SetFileEndCallBack(5,%X,%U)";
    QTest::newRow("38") << int(OpDecodePassword) << "SetNeedDecodePasswordCallbackFun(5,%Y,%U)";
}

// Each operation makes exactly its one call, with the port and the arguments, on the library that adapter 1's
// streams (and factory code 1's recordings) map to, and on no other.
void TestDecodeChannel::slotsMakeTheirOneCall()
{
    QFETCH(int, op);
    QFETCH(QString, calls);
    CDecodeSoftChannel channel(5);
    Args args;
    // The three opens must start from a closed channel, since opening a stream that is already
    // open succeeds without a library call and would leave the journal empty.
    if (op != OpOpenLive && op != OpOpenRecorded && op != OpOpenFile) {
        QVERIFY(channel.OpenStream(0, 1, true));
        // Drops the OpenStreamEx entry, so that only the tested operation remains to be compared.
        m_play->Journal(7);
    }
    QVERIFY(Run(channel, op, args));
    // Comparing whole lists also catches an extra, repeated or reordered call.
    QCOMPARE(m_play->Journal(7), Expand(calls, channel, args).split('|'));
    for (int fac : {0, 3, 4, 9, 11})
        QCOMPARE(m_play->Journal(fac), QStringList());
    // Both routes end at 7: adapter 1 maps there, and so does the 01 at the start of the name in
    // the OpOpenFile case.
    QCOMPARE(channel.GetPlayFac(), 7);
}

void TestDecodeChannel::resultsComeFromTheLibrary()
{
    CDecodeSoftChannel channel(6);
    QVERIFY(channel.OpenStream(0, 1, true));
    QCOMPARE(channel.GetVolume(0), 4321);
    QCOMPARE(channel.GetPlayPos(0), 0.25f);
    QCOMPARE(channel.GetBufferValue(0, 1), 77);
    QCOMPARE(channel.GetSourceBufferRemain(0), 88);
    // Starting at -1 shows that the channel really writes all four values.
    int b = -1, c = -1, s = -1, h = -1;
    QVERIFY(channel.GetColor(0, &b, &c, &s, &h));
    QCOMPARE(QVector<int>({b, c, s, h}), QVector<int>({11, 22, 33, 44}));
    // Names are separated by commas. With GetColor failing, the outputs must become 0 and not keep
    // the 11, 22, 33 and 44 read before. With ResetBuffer1 failing, ResetBuffer must report false
    // although its first step worked.
    m_play->SetFailing(7, "GetColor,ResetBuffer1");
    QVERIFY(!channel.GetColor(0, &b, &c, &s, &h));
    QCOMPARE(QVector<int>({b, c, s, h}), QVector<int>({0, 0, 0, 0}));
    QVERIFY(!channel.ResetBuffer(0));
    // Now the first step fails instead, and the journal shows whether the second was still tried.
    m_play->SetFailing(7, "ResetBuffer");
    m_play->Journal(7);
    QVERIFY(!channel.ResetBuffer(0));
    QCOMPARE(m_play->Journal(7), QStringList({"ResetBuffer(6,3)"}));  // the second only after the first worked
}

// A factory code without a play library: every decoding operation answers false, 0 or 0.0 and nothing is called.
void TestDecodeChannel::withoutLibraryNothingIsCalled()
{
    CDecodeSoftChannel channel(9);
    // Code 12 has no library, so the open fails, yet the channel keeps 12 as its factory code. The
    // calls below depend on that: they have to look up a library and find none.
    QVERIFY(!channel.OpenStream(0, 12, true));
    QCOMPARE(channel.GetPlayFac(), 12);
    Args args;
    for (int op = OpOpenLive; op <= OpDecodePassword; ++op) {
        // These would pick library 7 again through adapter 1 or the file name, and the remaining
        // operations would then succeed.
        if (op == OpOpenLive || op == OpOpenRecorded || op == OpOpenFile)
            continue;
        // A loop has no row name, so the operation's number goes into the failure message.
        QVERIFY2(!Run(channel, op, args), qPrintable(QString::number(op)));
    }
    QCOMPARE(channel.GetPlayPos(0), 0.0f);
    for (int fac : {0, 3, 4, 7, 9, 11})
        QCOMPARE(m_play->Journal(fac), QStringList());
    QVERIFY(!channel.IsOpen());
}

void TestDecodeChannel::fileNamesPickTheLibrary_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("fac");
    // The digits before the underscore are read as a number and then mapped as an adapter is: 07
    // gives 7, which has no entry of its own and stays 7, while 01 also gives 7 and 02 gives 4.
    QTest::newRow("07 and an underscore") << "/rec/07_x.h264" << 7;
    QTest::newRow("no number") << "x.h264" << 0;
    QTest::newRow("adapter 1 maps to 7") << "/rec/01_2026.h264" << 7;
    QTest::newRow("adapter 2 maps to 4") << "C:\\rec\\02_a.h264" << 4;
    // Text that is not a number counts as 0. Digits after the underscore are ignored, so the 7
    // here has no effect.
    QTest::newRow("letters before the underscore") << "/rec/ab_7.h264" << 0;
    // Only the part after the last separator counts: cam.h264 holds no number, so the 07 of the
    // folder must not choose library 7.
    QTest::newRow("folder with a number") << "/07_rec/cam.h264" << 0;
    QTest::newRow("no underscore, whole name") << "/rec/9" << 9;
}

void TestDecodeChannel::fileNamesPickTheLibrary()
{
    QFETCH(QString, path);
    QFETCH(int, fac);
    CDecodeSoftChannel channel(64);
    // Keeps the converted path alive while the channel uses the pointer from constData.
    const QByteArray bytes = path.toUtf8();
    QVERIFY(channel.OpenFile(0, 0, bytes.constData()));
    QVERIFY(channel.IsOpen());
    const QStringList calls = m_play->Journal(fac);
    QCOMPARE(calls.size(), 1);
    // Only the port and path are compared, because the callback arguments that follow differ
    // between libraries.
    QVERIFY2(calls[0].startsWith("OpenFileEx(64,\"" + path + "\""), qPrintable(calls[0]));
}

void TestDecodeChannel::openFlagFollowsTheLibrary()
{
    CDecodeSoftChannel channel(3);
    // A refused open must leave the flag clear, so the next attempt reaches the library again. Of
    // the three opens here, the refused one and the first good one are journalled, which gives the
    // count of 2.
    m_play->SetFailing(7, "OpenStreamEx");
    QVERIFY(!channel.OpenStream(0, 1, true));
    QVERIFY(!channel.IsOpen());
    m_play->SetFailing(7, "");
    QVERIFY(channel.OpenStream(0, 1, true));
    QVERIFY(channel.OpenStream(0, 1, true));  // already open: no second call
    QCOMPARE(m_play->Journal(7).filter("OpenStreamEx").size(), 2);
    // A stream the library refuses to close stays open, so that closing can be tried again.
    // CloseFile below differs: it clears the flag even when the library fails.
    m_play->SetFailing(7, "CloseStream");
    QVERIFY(!channel.CloseStream(0));
    QVERIFY(channel.IsOpen());
    m_play->SetFailing(7, "");
    QVERIFY(channel.CloseStream(0));
    QVERIFY(!channel.IsOpen());
    m_play->Journal(7);
    QVERIFY(channel.CloseStream(0));  // closed: nothing to call
    QCOMPARE(m_play->Journal(7), QStringList());

    QVERIFY(channel.OpenFile(0, 0, "/rec/03_x.h264"));
    QCOMPARE(m_play->Journal(3).first(),
             QStringLiteral("OpenFileEx(3,\"/rec/03_x.h264\",%1,0,%2)")
                 .arg(CFakePlayFixture::Ptr(reinterpret_cast<const void *>(&EmptyPlayCallback)),
                      CFakePlayFixture::Ptr(&channel)));  // libraries 3 and 11 get no frame callback
    m_play->SetFailing(3, "CloseFile");
    QVERIFY(!channel.CloseFile(0));
    QVERIFY(!channel.IsOpen());
    m_play->SetFailing(3, "OpenFileEx");
    QVERIFY(!channel.OpenFile(0, 0, "/rec/03_x.h264"));
    QVERIFY(!channel.IsOpen());
    // 301 characters with no number in the name, so library 0 would be chosen. The channel must
    // refuse the path before calling it, as the empty journal shows.
    const QByteArray longPath = "/" + QByteArray(300, 'a');
    m_play->SetFailing(0, "");
    QVERIFY(!channel.OpenFile(0, 0, longPath.constData()));
    QCOMPARE(m_play->Journal(0), QStringList());
}

void TestDecodeChannel::windowHandleOnlyForSelfDrawingLibraries()
{
    // Any recognisable value will do; it is only looked for in the journal, where it appears as
    // @beef.
    void *const handle = reinterpret_cast<void *>(0xBEEF);
    CDecodeSoftChannel drawsItself(10);
    QVERIFY(drawsItself.OpenStream(0, 2, true));  // adapter 2 decodes on 4
    QVERIFY(drawsItself.StartPlay(handle));
    // Looks for one entry instead of comparing the list, since the journal also holds the opening
    // of the stream.
    QVERIFY(m_play->Journal(4).contains("StartPlay(10,@beef)"));
    CDecodeSoftChannel other(11);
    QVERIFY(other.OpenStream(0, 1, true));
    QVERIFY(other.StartPlay(handle));
    QVERIFY(m_play->Journal(7).contains("StartPlay(11,0)"));
}

void TestDecodeChannel::displayTargets()
{
    NewPlayer *player = NewPlayer::GetInstance();
    Settle();
    // NewPlayer is shared by the whole run, so window counts are compared with a starting value,
    // not with zero.
    const int windowsBefore = player->WindowCount();
    QMyLabel a, b;
    CDecodeSoftChannel channel(12);
    channel.AddDisplay(&a, nullptr);
    // Adding the same pane again must not make a second target: three adds of two panes give a
    // count of 2 and, once the events have run, two more windows.
    channel.AddDisplay(&a, nullptr);
    channel.AddDisplay(&b, nullptr);
    QCOMPARE(channel.DisplayCount(), 2);
    QVERIFY(channel.HasDisplay(&a));
    Settle();
    QCOMPARE(player->WindowCount(), windowsBefore + 2);
    // The return value is the number of targets left on the channel.
    QCOMPARE(channel.RemoveDisplay(&b, nullptr), 1);
    QCOMPARE(channel.RemoveDisplay(&b, nullptr), 1);  // absent: count only
    QCOMPARE(channel.RemoveDisplay(&a, nullptr), 0);
    QVERIFY(!channel.HasDisplay(&a));
    Settle();
    QCOMPARE(player->WindowCount(), windowsBefore);
}

// A pane opened from a module thread and closed on the GUI thread before the queued add and play arrived (a main
// window torn down while its panes start playing): once the pane widget is gone, those events create and play no
// window for it.
void TestDecodeChannel::removedPaneGetsNoQueuedWindow()
{
    NewPlayer *player = NewPlayer::GetInstance();
    Settle();
    const int windowsBefore = player->WindowCount();
    auto *pane = new QMyLabel;
    pane->resize(64, 48);
    CDecodeSoftChannel channel(16);
    // The thread is joined without running the event loop, so its queued work is still waiting
    // when the pane is removed and deleted. A Settle before the delete would let those events run
    // early and the case would no longer be tested.
    std::thread([&] { channel.AddDisplay(pane, nullptr); }).join();
    QCOMPARE(channel.RemoveDisplay(pane, nullptr), 0);
    delete pane;
    Settle();
    QCOMPARE(player->WindowCount(), windowsBefore);
}

namespace {

// A channel whose display targets the test can hold on to.
class TargetsOpenChannel : public CDecodeSoftChannel
{
public:
    using CDecodeSoftChannel::CDecodeSoftChannel;
    using CDecodeChannel::ForEachTarget;
};

}  // namespace

// The program ends while nine panes open from a module thread: the channel goes with its panes still on it after the
// event loop has ended, and the end of the program delivers what was queued. No display window is left, and every
// target is let go by all but the test's own reference.
void TestDecodeChannel::channelGoneWithPanesAtTheEnd_data()
{
    QTest::addColumn<bool>("windowsMade");
    QTest::newRow("windows made and playing") << true;
    QTest::newRow("adds and plays still queued") << false;
}

void TestDecodeChannel::channelGoneWithPanesAtTheEnd()
{
    QFETCH(bool, windowsMade);
    NewPlayer *player = NewPlayer::GetInstance();
    Settle();
    const int windowsBefore = player->WindowCount();
    // Declared before the channel so that the panes outlive it.
    QMyLabel panes[9];
    auto channel = std::make_unique<TargetsOpenChannel>(17);
    std::thread([&] {
        for (QMyLabel &pane : panes)
            channel->AddDisplay(&pane, nullptr);
    }).join();
    // Decides which state the channel is destroyed in: with nine live windows, or with the work
    // that would create them still in the queue.
    if (windowsMade) {
        Settle();
        QCOMPARE(player->WindowCount(), windowsBefore + 9);
    }
    std::vector<DisplayTarget *> held;
    channel->ForEachTarget([&held](NewPlayer *, DisplayTarget *target) {
        // The extra reference keeps each target readable after the channel is gone; without it the
        // RefCount check below could read a deleted object.
        target->AddRef();
        held.push_back(target);
    });
    QCOMPARE(int(held.size()), 9);
    channel.reset();
    // Delivers the queued work directly, as at the end of the program, when no event loop runs any
    // more.
    DeliverQueuedDisplayWork();
    QCOMPARE(player->WindowCount(), windowsBefore);
    for (DisplayTarget *target : held) {
        // A count above 1 would mean that a window, a queued event or the channel kept its
        // reference. Release then gives up the test's own, which is the last.
        QCOMPARE(target->RefCount(), 1);
        target->Release();
    }
}

void TestDecodeChannel::stopPlayRemovesEveryTarget_data()
{
    QTest::addColumn<int>("adapter");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("left");
    QTest::newRow("library stops") << 1 << "" << 0;
    // The targets go even when the library reports failure; only the return value tells the caller
    // about it.
    QTest::newRow("library fails to stop") << 1 << "StopPlay" << 0;
    // Without a library StopPlay gives up before it touches the targets, so both panes stay.
    QTest::newRow("no library") << 12 << "" << 2;
}

void TestDecodeChannel::stopPlayRemovesEveryTarget()
{
    QFETCH(int, adapter);
    QFETCH(QString, failing);
    QFETCH(int, left);
    QMyLabel a, b;
    CDecodeSoftChannel channel(13);
    // The result is not checked because it is false for adapter 12, which has no library.
    channel.OpenStream(0, adapter, true);
    channel.AddDisplay(&a, nullptr);
    channel.AddDisplay(&b, nullptr);
    m_play->SetFailing(7, failing.toUtf8().constData());
    QCOMPARE(channel.StopPlay(0, 1), adapter == 1 && failing.isEmpty());
    QCOMPARE(channel.DisplayCount(), left);
    // In the row without a library two targets are still there. They are removed and the events
    // run before the labels go out of scope.
    channel.RemoveAllDisplays();
    Settle();
}

void TestDecodeChannel::pauseTogglesWindows_data()
{
    QTest::addColumn<int>("adapter");
    QTest::addColumn<bool>("toggles");
    QTest::newRow("library 7") << 1 << true;
    QTest::newRow("library 4 draws itself") << 2 << false;
    QTest::newRow("library 9 draws itself") << 8 << false;
}

// Pause toggles every window between playing and paused whatever value is passed, except where the library draws
// into the window itself; a paused window runs its redraw timer.
void TestDecodeChannel::pauseTogglesWindows()
{
    QFETCH(int, adapter);
    QFETCH(bool, toggles);
    QMyLabel pane;
    CDecodeSoftChannel channel(14);
    QVERIFY(channel.OpenStream(0, adapter, true));
    channel.AddDisplay(&pane, nullptr);
    Settle();
    QVERIFY(channel.StartPlay(nullptr));
    Settle();
    CWndInfo *window = nullptr;
    // Windows are children of NewPlayer, so the one for this pane is found by its target's key.
    // The cast gives null for children of other types.
    for (QObject *child : NewPlayer::GetInstance()->children())
        if (auto *w = qobject_cast<CWndInfo *>(child))
            if (w->Target()->WindowKey() == &pane)
                window = w;
    QVERIFY(window);
    QCOMPARE(window->GetState(), int(CWndInfo::Playing));
    QVERIFY(channel.Pause(0, true));
    Settle();
    QCOMPARE(window->GetState(), int(toggles ? CWndInfo::Paused : CWndInfo::Playing));
    QCOMPARE(window->TimerRunning(), toggles);
    QVERIFY(channel.Pause(0, true));  // toggles back, whatever the value
    Settle();
    QCOMPARE(window->GetState(), int(CWndInfo::Playing));
    QVERIFY(!window->TimerRunning());
    // Repeats the adapter mapping: 1 decodes on 7, 2 on 4 and 8 on 9. The failure must be set on
    // the library in use, and a refused pause must then leave the window playing.
    m_play->SetFailing(adapter == 1 ? 7 : (adapter == 2 ? 4 : 9), "PlayPause");
    QVERIFY(!channel.Pause(0, false));
    Settle();
    QCOMPARE(window->GetState(), int(CWndInfo::Playing));
    channel.RemoveAllDisplays();
    Settle();
}

// Pictures reach every visible pane of the channel; one shorter than its size says is dropped, a channel without
// panes draws nothing.
void TestDecodeChannel::framesReachVisiblePanesWhole()
{
    QMyLabel a, b;
    a.resize(64, 48);
    b.resize(64, 48);
    a.show();
    b.show();
    CDecodeSoftChannel channel(15);
    QVERIFY(channel.OpenStream(0, 1, true));
    RenderStats &stats = GlobalRenderStats();
    // One and a half bytes per pixel: 32 * 16 * 3 / 2 is 768 bytes, the least the channel accepts
    // for this size.
    const QByteArray picture(32 * 16 * 3 / 2, char(128));
    // The counter is global, so only the difference counts. It is read right after each Deliver,
    // without Settle, so the conversion has to be finished when Deliver returns.
    const uint64_t before = stats.converted;
    m_play->Deliver(7, 15, picture, picture.size(), 32, 16);
    QCOMPARE(stats.converted.load(), before);  // no panes
    channel.AddDisplay(&a, nullptr);
    channel.AddDisplay(&b, nullptr);
    Settle();
    m_play->Deliver(7, 15, picture, picture.size(), 32, 16);
    QCOMPARE(stats.converted.load(), before + 2);
    // The buffer still holds 768 bytes but the stated length is 767, so it is the length that
    // decides. The next delivery states 778 and is drawn: surplus bytes do no harm, and two panes
    // raise the difference from 2 to 4.
    m_play->Deliver(7, 15, picture, picture.size() - 1, 32, 16);
    QCOMPARE(stats.converted.load(), before + 2);
    m_play->Deliver(7, 15, picture + QByteArray(10, 0), picture.size() + 10, 32, 16);
    QCOMPARE(stats.converted.load(), before + 4);
    b.hide();
    Settle();
    m_play->Deliver(7, 15, picture, picture.size(), 32, 16);
    QCOMPARE(stats.converted.load(), before + 5);  // a hidden pane converts nothing
    channel.RemoveAllDisplays();
    Settle();
}

void TestDecodeChannel::stopSoundAll()
{
    QVERIFY(StopSoundAll());
    // No channel is involved here: each library gets a single StopSound without a port.
    for (int fac : {0, 3, 4, 7, 9, 11})
        QCOMPARE(m_play->Journal(fac), QStringList({"StopSound()"}));
    {
        // With no libraries at all there is nothing to stop, and the answer is false. This fixture
        // puts its own manager in place of the shared one, which is why that one is set again
        // after the block.
        CFakePlayFixture none(QList<int>{});
        QVERIFY(!StopSoundAll());
    }
    SetMediaSdkManager(m_play->Manager());
}

// Supplies main and the application object that the widgets need. The moc file included after it
// is required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestDecodeChannel)
#include "tst_decodechannel.moc"

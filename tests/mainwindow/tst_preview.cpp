// preview.xml: the live panes and the running tour written at the end of a run and opened again at the next
// start, against a simulated Rowan recorder behind the device controller, so that restored panes really play.
#include "devicehandlerig.h"

#include "core/textcrypt.h"
#include "mainwindow/mainwidgetpreview.h"
#include "tours/processmonitorproject.h"
#include "tours/projectcommandhandler.h"
#include "tours/xmlmonitorscheme.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// A channel's decoding values in readable form. SetDecode and GetDecode carry them into and out of
// the DecodeInfoBlock that the data manager keeps per device and channel, so a test can plant
// values before a write or a restore and compare them afterwards.
struct Decode
{
    QByteArray password;
    int showType;
    bool roi;
    bool svac;
};

// Fills the block by fixed byte offsets: password from 8, region flag at 264, show type at 268,
// SVAC flag at 272. GetDecode reads the same offsets, so a change of the block's layout has to be
// made in both.
void SetDecode(int deviceId, int channel, const Decode &d)
{
    DecodeInfoBlock block;
    // The zeroes also end the password: the copy below takes at most 255 bytes, 8 to 262, so byte
    // 263 stays zero and the flag at 264 is not touched.
    std::memset(&block, 0, sizeof block);
    block.nDeviceId = deviceId;
    block.nChannel = channel;
    char *bytes = reinterpret_cast<char *>(&block);
    std::strncpy(bytes + 8, d.password.constData(), 255);
    bytes[264] = d.roi ? 1 : 0;
    std::memcpy(bytes + 268, &d.showType, 4);
    bytes[272] = d.svac ? 1 : 0;
    CDataManager::GetInstance()->SetPaneRestoreInfo(deviceId, channel, block);
}

// Returns false and leaves *out as it was when the manager answers anything but 0 for the channel.
bool GetDecode(int deviceId, int channel, Decode *out)
{
    DecodeInfoBlock block;
    if (CDataManager::GetInstance()->GetPaneRestoreInfo(deviceId, channel, &block) != 0)
        return false;
    const char *bytes = reinterpret_cast<const char *>(&block);
    // The length is bounded by the 256 bytes of the field, so reading stops before the flag at 264
    // even if no zero byte is found.
    out->password = QByteArray(bytes + 8, int(qstrnlen(bytes + 8, 256)));
    out->roi = bytes[264] != 0;
    std::memcpy(&out->showType, bytes + 268, 4);
    out->svac = bytes[272] != 0;
    return true;
}

// A pane record that shows a channel without a stream behind it.
void FakePane(int pane, int displayKind, int deviceId, int channel)
{
    CAppContext *ctx = CAppContext::GetInstance();
    // Pane records are shared by the whole program, so the fields are set under the pane lock and
    // no other holder of it sees a half-filled record.
    std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
    CPlayWndInfo *p = ctx->GetLivePane(pane);
    p->state = 1;
    p->playState = 1;
    p->DisplayKind = displayKind;
    p->streamType = 1;
    p->deviceId = deviceId;
    p->channel = channel;
}

// Resets the record alone. That is enough for a pane made by FakePane, which has no stream to
// close.
void ClearFake(int pane)
{
    CAppContext *ctx = CAppContext::GetInstance();
    std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
    ctx->GetLivePane(pane)->ResetPane();
}

// Builds one pane element with the attribute order and spacing that PreviewFile::Write uses,
// because writesUserLivePanesInOrder compares whole elements as text. The decoding values are
// those of a channel without SVAC; playStatus 0 makes a stopped pane.
QString Wnd(int pane, int deviceId, int channel, int playStatus = 1)
{
    return QStringLiteral("<Wnd WndNo=\"%1\" RealPlayType=\"1\" DevID=\"%2\" ChannelNo=\"%3\" PlayStatus=\"%4\" "
                          "ShowType=\"0\" supportSVAC=\"0\" ROI=\"0\" DECPW=\"\" />")
        .arg(pane).arg(deviceId).arg(channel).arg(playStatus);
}

} // namespace

// The tests share one rig, one folder and the program's singletons for the whole run. init and
// cleanup therefore put back the pane count, the file, the run state, the panes and the decoding
// values around every data row.
class TestPreview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void writesUserLivePanesInOrder();
    void writesTheRunningTour_data();
    void writesTheRunningTour();
    void decodingInformationComesBack();
    void restoreOpensAtMostScreenNumber();
    void paneNumbersAndCountAreChecked_data();
    void paneNumbersAndCountAreChecked();
    void brokenFilesOpenNothing_data();
    void brokenFilesOpenNothing();
    void missingDecodingValuesReadAsNone();
    void decodePasswordForms_data();
    void decodePasswordForms();
    void unreadableFileIsSetAside_data();
    void unreadableFileIsSetAside();
    void ownLayoutIsNotDamaged();
    void tourComesBack_data();
    void tourComesBack();

private:
    // Some rows below spell this device out as DevID="12" in their text, so those literals have to
    // follow if the rig's number changes.
    enum { Gate = DeviceHandleRig::Gate };
    QString Path() const { return m_dir.filePath(QStringLiteral("preview.xml")); }
    void WriteFile(const QString &text);
    QString ReadFile() const;
    // Reads the file as the start-up does; counts are the pane counts handed on.
    int Restore(QList<int> *counts = nullptr);
    QString Monitor(int screens, const QStringList &wnds, const QString &extra = QString()) const;
    bool PlaysChannel(int pane, int channel);

    DeviceHandleRig m_rig;
    QTemporaryDir m_dir;
};

void TestPreview::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // Start answers with an error text; an empty one means that the recorder is up.
    const QString error = m_rig.Start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestPreview::cleanupTestCase()
{
    // The tour handler goes first, then the panes, and the rig last, since closing the panes still
    // needs it.
    CProjectCommandHandler::ReleaseInstance();
    m_rig.CloseAllPanes();
    m_rig.Stop();
}

void TestPreview::init()
{
    // Tests that set no count of their own rely on these 16 panes: the written ScreenNumber and
    // the count handed on by a restore are compared with it.
    CAppContext::GetInstance()->m_livePaneCount = 16;
    QFile::remove(Path());
}

void TestPreview::cleanup()
{
    // The tour is stopped before any pane is closed; a running one could open a pane again behind
    // CloseAllPanes.
    CProjectCommandHandler::GetInstance()->GetRunner()->Stop();
    AppRunState &state = CAppContext::GetInstance()->m_runState;
    // writesTheRunningTour sets these fields without a runner, so they are cleared by hand as
    // well.
    state.monitorPlanRunning = 0;
    state.monitorTaskName.clear();
    QVERIFY(m_rig.CloseAllPanes());
    // The panes with a stream are closed by now; a record that still has a state is one made by
    // FakePane.
    for (int i = 0; i < CAppContext::LivePaneCount; ++i)
        if (DeviceHandleRig::Live(i).state != 0)
            ClearFake(i);
    // Decoding values outlive the panes in the data manager. Both channels are cleared so that the
    // next test does not find this one's values.
    for (int channel : {0, 1})
        SetDecode(Gate, channel, {"", 0, false, false});
}

void TestPreview::WriteFile(const QString &text)
{
    QFile f(Path());
    // A failure here leaves only this helper: the test is marked as failed but its next lines
    // still run.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

QString TestPreview::ReadFile() const
{
    QFile f(Path());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Returns what PreviewFile::Read returns, which the tests compare with the number of panes opened.
// The list stays empty when no pane count is handed on, which is how a refused count is told from
// an accepted one.
int TestPreview::Restore(QList<int> *counts)
{
    return PreviewFile::Read(Path(), [counts](int n) {
        if (counts)
            counts->append(n);
    });
}

// Without extra the monitor element says that no tour was running. The attributes and the panes
// are put in by one call of arg, so a percent sign in the attributes is not taken for a place
// marker.
QString TestPreview::Monitor(int screens, const QStringList &wnds, const QString &extra) const
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n<monitor ScreenNumber=\"%1\" %2>\n%3\n"
                          "</monitor>\n</preview>\n")
        .arg(screens).arg(extra.isEmpty() ? QStringLiteral("bProj=\"0\" ProjName=\"\"") : extra, wnds.join('\n'));
}

// Waits until the record says that the user's pane plays this channel and, where it can be looked
// at, the picture agrees. The simulated picture has one stripe more than the channel number:
// channel 0 shows one stripe, channel 1 two.
bool TestPreview::PlaysChannel(int pane, int channel)
{
    // The rig's grid shows its first four panes: only those can be looked at.
    return DeviceHandleRig::WaitFor([&] {
        const DeviceHandleRig::PaneView v = DeviceHandleRig::Live(pane);
        return v.state == 1 && v.playState == 1 && v.displayKind == 1 && v.deviceId == Gate &&
               v.channel == channel && (pane >= 4 || DeviceHandleRig::ShowsStripes(m_rig.LivePane(pane), channel + 1));
    });
}

// Six records are in use but two elements are expected. Tour panes, alarm panes, panes beyond the
// count and the second of a linked pair are left out.
void TestPreview::writesUserLivePanesInOrder()
{
    // Pane 5 is opened before pane 0, so the expected order 0, 5 can only come from the pane
    // numbers and not from the order of opening.
    QCOMPARE(m_rig.OpenAndWait(Gate, 1, 5, 1), 0);
    QCOMPARE(m_rig.OpenAndWait(Gate, 0, 0, 1), 0);
    SetDecode(Gate, 1, {"", 3, true, false}); // not SVAC: none of its values are written
    FakePane(7, 3, Gate, 0);                  // a tour's pane
    FakePane(8, 2, Gate, 1);                  // an alarm's
    FakePane(20, 1, Gate, 0);                 // beyond the panes shown
    // Pane 6 shows pane 5's channel as the second pane of a linked pair.
    FakePane(6, 1, Gate, 1);
    {
        // The two records must point at each other and only pane 5 is marked as primary; both
        // changes are made under one lock so that the pair is never seen half linked.
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        CPlayWndInfo *first = CAppContext::GetInstance()->GetLivePane(5);
        CPlayWndInfo *second = CAppContext::GetInstance()->GetLivePane(6);
        first->LinkedPane = second;
        first->isPrimary = 1;
        second->LinkedPane = first;
    }

    QVERIFY(PreviewFile::Write(Path()));
    const QString text = ReadFile();
    QVERIFY2(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("<monitor ScreenNumber=\"16\" bProj=\"0\" ProjName=\"\">")), qPrintable(text));
    QRegularExpression wnd(QStringLiteral("<Wnd [^>]*/>"));
    QStringList wnds;
    for (auto it = wnd.globalMatch(text); it.hasNext();)
        wnds << it.next().captured(0);
    // The elements are compared as whole strings. This also proves that show type 3 and the region
    // flag set for channel 1 came out as 0, the channel not being SVAC.
    QCOMPARE(wnds, (QStringList{Wnd(0, Gate, 0), Wnd(5, Gate, 1)}));
    {
        // Pane 5 has a real stream, so its link is taken off before cleanup closes it; the made-up
        // pane 6 is left to cleanup.
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        CAppContext::GetInstance()->GetLivePane(5)->LinkedPane = nullptr;
        CAppContext::GetInstance()->GetLivePane(5)->isPrimary = 0;
    }
}

// A tour is written only when it is running and has a name. If either is missing, both attributes
// are written as for no tour, so a leftover name is not kept.
void TestPreview::writesTheRunningTour_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("running") << 1 << QByteArray("Night") << "bProj=\"1\" ProjName=\"Night\"";
    QTest::newRow("no name") << 1 << QByteArray() << "bProj=\"0\" ProjName=\"\"";
    QTest::newRow("stopped") << 0 << QByteArray("Night") << "bProj=\"0\" ProjName=\"\"";
}

void TestPreview::writesTheRunningTour()
{
    QFETCH(int, running);
    QFETCH(QByteArray, name);
    QFETCH(QString, expected);
    AppRunState &state = CAppContext::GetInstance()->m_runState;
    state.monitorPlanRunning = running;
    state.monitorTaskName = name;
    CAppContext::GetInstance()->m_livePaneCount = 4;
    QVERIFY(PreviewFile::Write(Path()));
    // No pane is open here, so the monitor element has no children and is expected to close
    // itself.
    QVERIFY2(ReadFile().contains(QStringLiteral("<monitor ScreenNumber=\"4\" ") + expected + QStringLiteral(" />")),
             qPrintable(ReadFile()));
}

// A full round trip: write, wipe the values, restore, and write again. The second text must equal
// the first, which also needs the same password to be enciphered to the same text each time.
void TestPreview::decodingInformationComesBack()
{
    QCOMPARE(m_rig.OpenAndWait(Gate, 0, 0, 1), 0);
    QCOMPARE(m_rig.OpenAndWait(Gate, 1, 5, 1), 0);
    SetDecode(Gate, 0, {"door-7", 2, true, true});
    QVERIFY(PreviewFile::Write(Path()));
    const QString first = ReadFile();
    QVERIFY(first.contains(QStringLiteral("ShowType=\"2\" supportSVAC=\"1\" ROI=\"1\" DECPW=\"")));
    // The password is stored enciphered, as every stored password is.
    QVERIFY(!first.contains(QStringLiteral("door-7")));
    // The pattern takes upper-case hex digits only, so a password left in clear text would give no
    // match and fail the deciphering below.
    const QString hex = QRegularExpression(QStringLiteral("DECPW=\"([0-9A-F]+)\"")).match(first).captured(1);
    char plain[64] = {};
    QVERIFY(DecryptText(hex.toLatin1().constData(), plain, sizeof plain));
    QCOMPARE(QByteArray(plain), QByteArray("door-7"));

    // The next start: nothing of the channel's settings was read again.
    QVERIFY(m_rig.CloseAllPanes());
    // With the values wiped, what GetDecode finds after the restore can only have come from the
    // file.
    SetDecode(Gate, 0, {"", 0, false, false});
    QList<int> counts;
    QCOMPARE(Restore(&counts), 2);
    // The pane count is handed on exactly once, and it is the 16 set by init, not the number of
    // panes opened.
    QCOMPARE(counts, QList<int>{16});
    QVERIFY(PlaysChannel(0, 0));
    QVERIFY(PlaysChannel(5, 1));
    Decode d{};
    QVERIFY(GetDecode(Gate, 0, &d));
    QCOMPARE(d.password, QByteArray("door-7"));
    QCOMPARE(d.showType, 2);
    QVERIFY(d.roi);
    QVERIFY(d.svac);
    QVERIFY(PreviewFile::Write(Path()));
    QCOMPARE(ReadFile(), first);
}

void TestPreview::restoreOpensAtMostScreenNumber()
{
    // Six children for four panes: the fifth and sixth are not read; a stopped pane still counts.
    WriteFile(Monitor(4, {Wnd(0, Gate, 0), Wnd(1, Gate, 1, 0), Wnd(2, 999, 0), Wnd(3, Gate, 1),
                          Wnd(4, Gate, 0), Wnd(5, Gate, 1)}));
    QList<int> counts;
    // Of the first four elements, pane 1 is stopped and device 999 opens nothing, which leaves
    // panes 0 and 3.
    QCOMPARE(Restore(&counts), 2);
    QCOMPARE(counts, QList<int>{4});
    QVERIFY(PlaysChannel(0, 0));
    QVERIFY(PlaysChannel(3, 1));
    // A pane that must stay empty is judged only after everything has settled; looked at sooner,
    // one that opens late would go unnoticed.
    QVERIFY(m_rig.WaitSettled());
    for (int pane : {1, 2, 4, 5})
        QCOMPARE(DeviceHandleRig::Live(pane).state, 0);
}

// The count and the pane numbers are judged separately. Each row gives the counts expected to be
// handed on and the panes expected to open.
void TestPreview::paneNumbersAndCountAreChecked_data()
{
    QTest::addColumn<int>("screens");
    QTest::addColumn<QStringList>("wnds");
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QList<int>>("panes");
    // A pane number outside 0 to 63 costs only its own element: the valid pane after it in the
    // same file still opens.
    const QString bad64 = Wnd(64, Gate, 0);
    const QString badNegative = Wnd(-1, Gate, 0);
    QTest::newRow("pane 64") << 4 << QStringList{bad64, Wnd(1, Gate, 1)} << QList<int>{4} << QList<int>{1};
    QTest::newRow("pane -1") << 4 << QStringList{badNegative, Wnd(2, Gate, 1)} << QList<int>{4} << QList<int>{2};
    QTest::newRow("pane 63") << 64 << QStringList{Wnd(63, Gate, 1)} << QList<int>{64} << QList<int>{63};
    // A count above 64 is not handed on, yet the panes are still read, so pane 0 opens. With a
    // count of 0 or less, as in the next two rows, nothing is read at all.
    QTest::newRow("count 65") << 65 << QStringList{Wnd(0, Gate, 0)} << QList<int>{} << QList<int>{0};
    QTest::newRow("count 0") << 0 << QStringList{Wnd(0, Gate, 0)} << QList<int>{} << QList<int>{};
    QTest::newRow("count -4") << -4 << QStringList{Wnd(0, Gate, 0)} << QList<int>{} << QList<int>{};
}

void TestPreview::paneNumbersAndCountAreChecked()
{
    QFETCH(int, screens);
    QFETCH(QStringList, wnds);
    QFETCH(QList<int>, counts);
    QFETCH(QList<int>, panes);
    WriteFile(Monitor(screens, wnds));
    QList<int> handed;
    QCOMPARE(Restore(&handed), panes.size());
    QCOMPARE(handed, counts);
    for (int pane : panes)
        QVERIFY(DeviceHandleRig::WaitFor([pane] { return DeviceHandleRig::Live(pane).state == 1; }));
    QVERIFY(m_rig.WaitSettled());
    // The open panes are counted over all records, not just the expected ones, so a bad number
    // that ended up in some other pane would show here.
    int open = 0;
    for (int i = 0; i < CAppContext::LivePaneCount; ++i)
        open += DeviceHandleRig::Live(i).state != 0;
    QCOMPARE(open, panes.size());
}

void TestPreview::brokenFilesOpenNothing_data()
{
    QTest::addColumn<QString>("text");
    const QString wnd = Wnd(0, Gate, 0);
    QTest::newRow("garbage") << QStringLiteral("<preview><monitor ScreenNumber=\"4\">") + wnd;
    QTest::newRow("no preview") << QStringLiteral("<other><monitor ScreenNumber=\"4\">%1</monitor></other>").arg(wnd);
    QTest::newRow("no monitor") << QStringLiteral("<preview><screen ScreenNumber=\"4\">%1</screen></preview>").arg(wnd);
    QTest::newRow("no ScreenNumber") << QStringLiteral("<preview><monitor>%1</monitor></preview>").arg(wnd);
    // The element lacks RealPlayType. Unlike the decoding values, which may be left out, this
    // attribute is required.
    QTest::newRow("missing attribute")
        << Monitor(4, {QStringLiteral("<Wnd WndNo=\"0\" DevID=\"12\" ChannelNo=\"0\" PlayStatus=\"1\" />")});
    // The replacement finds its text only while Gate is 12; with another number the row would hold
    // a valid file.
    QTest::newRow("device id not a number") << Monitor(4, {Wnd(0, Gate, 0).replace("DevID=\"12\"", "DevID=\"x12\"")});
}

void TestPreview::brokenFilesOpenNothing()
{
    QFETCH(QString, text);
    WriteFile(text);
    QList<int> counts;
    // Both a negative answer and zero are accepted: the test asks only that no pane is reported as
    // opened.
    QVERIFY(Restore(&counts) <= 0);
    QVERIFY(m_rig.WaitSettled());
    QCOMPARE(DeviceHandleRig::Live(0).state, 0);
}

void TestPreview::missingDecodingValuesReadAsNone()
{
    // Old values are planted first, so the test shows that absent attributes overwrite them with
    // empty ones and do not merely leave them alone.
    SetDecode(Gate, 0, {"old", 5, true, true});
    WriteFile(Monitor(4, {QStringLiteral("<Wnd WndNo=\"0\" RealPlayType=\"1\" DevID=\"12\" ChannelNo=\"0\" "
                                         "PlayStatus=\"1\" />")}));
    QCOMPARE(Restore(), 1);
    Decode d{};
    QVERIFY(GetDecode(Gate, 0, &d));
    QCOMPARE(d.password, QByteArray());
    QCOMPARE(d.showType, 0);
    QVERIFY(!d.roi);
    QVERIFY(!d.svac);
    QVERIFY(PlaysChannel(0, 0));
}

// A stored password may be enciphered or in clear text. Each row gives the text in the file and
// the password that the restore must make of it.
void TestPreview::decodePasswordForms_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("password");
    auto enciphered = [](const QByteArray &plain) {
        // Hex takes two digits a byte, so the 200-byte password needs at least 400 of these 600
        // characters.
        char hex[600] = {};
        EncryptText(plain.constData(), hex, sizeof hex);
        return QByteArray(hex);
    };
    const QByteArray long200(200, 'k');
    QTest::newRow("enciphered") << enciphered("door-7") << QByteArray("door-7");
    QTest::newRow("enciphered, 200 bytes") << enciphered(long200) << long200;
    QTest::newRow("clear text of an older file") << QByteArray("door-7") << QByteArray("door-7");
    // Text made only of hex digits looks enciphered but does not decipher to a password, so it has
    // to be taken as it stands.
    QTest::newRow("clear text that reads as hex")
        << QByteArray("00112233445566778899AABBCCDDEEFF") << QByteArray("00112233445566778899AABBCCDDEEFF");
    // 150 two-byte characters: cut to 127 of them, never inside one.
    const QByteArray wide = QString(150, QChar(0xe9)).toUtf8();
    // The 150 characters take 300 bytes in UTF-8 and the block holds 255. 127 characters fill 254
    // bytes; the one byte left would hold only half of the next, so it stays unused.
    QTest::newRow("clear text over 255 bytes") << wide << QString(127, QChar(0xe9)).toUtf8();
}

void TestPreview::decodePasswordForms()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, password);
    QString wnd = Wnd(0, Gate, 0);
    // The channel is marked as SVAC because Write leaves the decoding values out for any other,
    // and the second half of the test needs the password written back.
    wnd.replace(QStringLiteral("supportSVAC=\"0\""), QStringLiteral("supportSVAC=\"1\""));
    wnd.replace(QStringLiteral("DECPW=\"\""), QStringLiteral("DECPW=\"%1\"").arg(QString::fromUtf8(stored)));
    WriteFile(Monitor(4, {wnd}));
    QCOMPARE(Restore(), 1);
    Decode d{};
    QVERIFY(GetDecode(Gate, 0, &d));
    QCOMPARE(d.password, password);
    QVERIFY(d.svac);
    // Written back enciphered.
    QVERIFY(DeviceHandleRig::WaitFor([] { return DeviceHandleRig::Live(0).playState == 1; }));
    QVERIFY(PreviewFile::Write(Path()));
    const QString hex = QRegularExpression(QStringLiteral("DECPW=\"([0-9A-F]*)\"")).match(ReadFile()).captured(1);
    char plain[300] = {};
    QVERIFY(!hex.isEmpty());
    bool read = true;
    QByteArray back;
    // A long password is enciphered in pieces of 192 hex digits, 96 bytes each, which are
    // deciphered one by one and joined. The 200-byte password takes three: 96, 96 and 8 bytes. The
    // loop ends at the first piece that cannot be read.
    for (int at = 0; read && at < hex.size(); at += 192) {
        // Cleared for each piece, because the result is appended up to its first zero byte and a
        // short last piece must not drag along the end of the one before.
        std::memset(plain, 0, sizeof plain);
        read = DecryptText(hex.mid(at, 192).toLatin1().constData(), plain, sizeof plain);
        back += plain;
    }
    QVERIFY(read);
    QCOMPARE(back, password);
}

// Damage means more than broken XML: a wrong root, no monitor element, or a number that cannot be
// read count too, even where the file is well formed.
void TestPreview::unreadableFileIsSetAside_data()
{
    QTest::addColumn<QString>("content");
    QTest::newRow("cut short") << QStringLiteral("<preview><monitor");
    QTest::newRow("another root") << QStringLiteral("<layout><monitor ScreenNumber=\"4\" /></layout>");
    QTest::newRow("no monitor") << QStringLiteral("<preview><screen ScreenNumber=\"4\" /></preview>");
    QTest::newRow("pane count no number")
        << QStringLiteral("<preview><monitor ScreenNumber=\"four\" bProj=\"0\" ProjName=\"\" /></preview>");
    QTest::newRow("pane number no number")
        << QStringLiteral("<preview><monitor ScreenNumber=\"4\" bProj=\"0\" ProjName=\"\">") +
               Wnd(0, 11, 0).replace(QStringLiteral("WndNo=\"0\""), QStringLiteral("WndNo=\"first\"")) +
               QStringLiteral("</monitor></preview>");
    QTest::newRow("device id no number")
        << QStringLiteral("<preview><monitor ScreenNumber=\"4\" bProj=\"0\" ProjName=\"\">") +
               Wnd(0, 11, 0).replace(QStringLiteral("DevID=\"11\""), QStringLiteral("DevID=\"gate\"")) +
               QStringLiteral("</monitor></preview>");
}

void TestPreview::unreadableFileIsSetAside()
{
    QFETCH(QString, content);
    WriteFile(content);
    QVERIFY(PreviewFile::IsDamaged(Path()));
    QString setAside;
    // Write moves the damaged file away before it writes the new one, and gives the path of the
    // kept copy in setAside.
    QVERIFY(PreviewFile::Write(Path(), PreviewFile::RestoredPanes(), &setAside));
    QVERIFY(ReadFile().contains(QStringLiteral("<preview>")));
    QVERIFY(!PreviewFile::IsDamaged(Path()));
    // The ending of the kept name is chosen by Write, so the file is looked for by its beginning.
    // Exactly one is expected.
    const QStringList aside = QDir(m_dir.path()).entryList({QStringLiteral("preview.xml.bad-*")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(setAside, m_dir.filePath(aside.first()));
    QFile kept(m_dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content.toUtf8());
    // The folder serves all rows and init removes only preview.xml. A copy left here would break
    // the count of the next row and the check for none in ownLayoutIsNotDamaged.
    kept.remove();
}

// What this program writes, and a missing or empty file, are no damage: nothing is set aside.
void TestPreview::ownLayoutIsNotDamaged()
{
    // init has removed the file, so this is the case of a missing one.
    QVERIFY(!PreviewFile::IsDamaged(Path()));
    WriteFile(QString());
    QVERIFY(!PreviewFile::IsDamaged(Path()));
    WriteFile(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview><monitor ScreenNumber=\"4\" "
                             "bProj=\"0\" ProjName=\"\">") +
              Wnd(0, 11, 0) + Wnd(3, 11, 1, 0) + QStringLiteral("</monitor></preview>"));
    QVERIFY(!PreviewFile::IsDamaged(Path()));
    QString setAside;
    QVERIFY(PreviewFile::Write(Path(), PreviewFile::RestoredPanes(), &setAside));
    QVERIFY(setAside.isEmpty());
    QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("preview.xml.bad-*")}).isEmpty());
}

// A tour starts again only when bProj is 1 and ProjName is the full name of a known task; a
// missing bProj counts as 0.
void TestPreview::tourComesBack_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("runs");
    QTest::newRow("known") << "bProj=\"1\" ProjName=\"Night\"" << true;
    QTest::newRow("unknown") << "bProj=\"1\" ProjName=\"Day\"" << false;
    QTest::newRow("not wanted") << "bProj=\"0\" ProjName=\"Night\"" << false;
    QTest::newRow("no name") << "bProj=\"1\" ProjName=\"\"" << false;
    QTest::newRow("no bProj") << "ProjName=\"Night\"" << false;
}

void TestPreview::tourComesBack()
{
    QFETCH(QString, attributes);
    QFETCH(bool, runs);
    XMLMonitorScheme *scheme = CDataManager::GetInstance()->GetMonitorScheme();
    // The scheme belongs to the data manager and still holds the tasks of the row before.
    scheme->ClearTasks();
    scheme->AddTask("Night", 0); // a name that comes first but is not the one
    XMLTask *night = scheme->AddTask("Night", 2);
    night->InitWindows(2);
    night->GetTaskWindow(0)->AddChannel(Gate, 1, 1, 60, 0);
    night->GetTaskWindow(1)->AddChannel(Gate, 1, 1, 60, 0);
    // The first task's name is now the beginning of the wanted one. A search that compared only
    // that part would start the wrong task, which the comparison of TaskId below would show.
    scheme->FirstTask()->SetName("Nigh");

    WriteFile(Monitor(4, {Wnd(0, Gate, 0)}, attributes));
    // The answer counts the restored pane alone; a tour that starts does not add to it.
    QCOMPARE(Restore(), 1);
    CProcessMonitorProject *runner = CProjectCommandHandler::GetInstance()->GetRunner();
    AppRunState &state = CAppContext::GetInstance()->m_runState;
    QCOMPARE(runner->isRunning(), runs);
    QCOMPARE(state.monitorPlanRunning.load(), runs ? 1 : 0);
    QCOMPARE(state.monitorTaskName, runs ? QByteArray("Night") : QByteArray());
    QVERIFY(PlaysChannel(0, 0));
    // The rows without a tour end here, once the restored pane is seen playing: a tour that cannot
    // start must not keep the panes from opening.
    if (!runs)
        return;
    QCOMPARE(runner->TaskId(), night->GetId());
    // The tour takes the free pane 1 and leaves the restored pane 0 open.
    QVERIFY(DeviceHandleRig::WaitFor([] {
        const DeviceHandleRig::PaneView v = DeviceHandleRig::Live(1);
        return v.state == 1 && v.displayKind == 3 && v.channel == 1;
    }));
    QTest::qWait(1500); // a step of the runner more
    // Read only after the extra wait, so that it shows the tour still leaving the user's pane
    // alone after it has moved on.
    const DeviceHandleRig::PaneView restored = DeviceHandleRig::Live(0);
    QCOMPARE(restored.displayKind, 1);
    QCOMPARE(restored.channel, 0);
    QCOMPARE(restored.state, 1);
}

// The macro makes the application object that the rig's widgets need. As the Q_OBJECT class is
// defined in this source file, the moc output has to be included after it.
QTEST_MAIN(TestPreview)
#include "tst_preview.moc"

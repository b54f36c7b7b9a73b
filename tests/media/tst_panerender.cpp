// Pictures decoded by the play library through decode channels into the panes of an offscreen pane grid.
#include "ddrawrander.h"
#include "decodesoftchannel.h"
#include "encodedfixture.h"
#include "mediasdk.h"
#include "newplayer.h"
#include "playsdkinterface.h"
#include "renderstats.h"
#include "sdkmanager.h"
#include "../statewait.h"

#include <panegrid.h>
#include <qmylabel.h>

extern "C" {
#include <libavutil/log.h>
}

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using fixture::Pattern;

namespace {

// Compares channel by channel with some slack, since lossy encoding and the conversion from YCbCr
// shift pure colours a little.
bool Near(QRgb c, const QColor &e, int tolerance = 24)
{
    return qAbs(qRed(c) - e.red()) <= tolerance && qAbs(qGreen(c) - e.green()) <= tolerance &&
           qAbs(qBlue(c) - e.blue()) <= tolerance;
}

// Several passes, because an event handled in one pass may post another that only the next one
// delivers.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QWidget *Pane(CPaneGrid &grid, int i)
{
    return static_cast<QWidget *>(grid.GetHWND(i));
}

}  // namespace

// The manager and the grid are built once and shared by all tests, so each test must stop and
// close its own channels. Tests that count windows or conversions compare with a value taken at
// their start, as those counters are global.
class TestPaneRender : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs before every data row too, so the image path's refused device does not carry over into
    // the next row or test.
    void init() { DDrawRander::SetStandInCaps(DDrawStandInCaps()); }
    void coloursInGrabbedPanes_data();
    void coloursInGrabbedPanes();
    void paneRemovedBeforeItsWindowGetsNoPicture();
    void panesComeAndGoWhileChannelsPlay();

private:
    bool Feed(CDecodeChannel &channel, const QByteArray &stream);

    QTemporaryDir m_dir;
    std::unique_ptr<CSdkManager> m_manager;
    std::unique_ptr<CPaneGrid> m_grid;
};

void TestPaneRender::initTestCase()
{
    av_log_set_level(AV_LOG_ERROR);
    NewPlayer::GetInstance();
    QDir base(m_dir.path());
    base.mkpath("SDK/PlayApi");
    // The list below names the library relative to the SDK folder, so the link has to stand at
    // exactly this place.
    QVERIFY(QFile::link(PLAYAPI_LIBRARY, base.filePath("SDK/PlayApi/libPlayApi.so")));
    QFile list(base.filePath("SDK/SDKInfo.xml"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("<NetSDK><Total Number=\"0\"></Total></NetSDK><PlaySDK><Total Number=\"1\">"
               "<PlaySDKName path=\"PlayApi/libPlayApi.so\" fac=\"0\" Dirpath=\"PlayApi\"/></Total></PlaySDK>");
    // Closing flushes the list to disk; LoadAll reads it by name and could otherwise find it
    // incomplete.
    list.close();
    // The working directory is put back after LoadAll, so that a change made there does not reach
    // later relative paths.
    const QString cwd = QDir::currentPath();
    m_manager = std::make_unique<CSdkManager>(m_dir.path());
    m_manager->LoadAll();
    QDir::setCurrent(cwd);
    QVERIFY(m_manager->GetPlaySdk(0));
    SetMediaSdkManager(m_manager.get());

    m_grid = std::make_unique<CPaneGrid>(nullptr, WND_TYPE_LIVE, 64);
    m_grid->resize(800, 600);
    // The tests use pane numbers 0 to 15. Panes have to be visible, because a hidden one converts
    // no pictures.
    m_grid->SetShowWndNo(16);
    m_grid->show();
    Settle();
}

void TestPaneRender::cleanupTestCase()
{
    // The grid goes while the manager is still registered. The registered pointer is then cleared
    // before m_manager is destroyed along with the test object.
    m_grid.reset();
    SetMediaSdkManager(nullptr);
}

// Feeds a stream in blocks as an adapter would, ended by a delimiter so the last picture is complete.
bool TestPaneRender::Feed(CDecodeChannel &channel, const QByteArray &stream)
{
    const QByteArray all = stream + fixture::AccessUnitDelimiter(false);
    // Blocks are cut at fixed offsets without regard to picture boundaries, so the decoder has to
    // join them again; the last block may be shorter.
    for (int at = 0; at < all.size(); at += 4096) {
        const QByteArray block = all.mid(at, 4096);
        QElapsedTimer t;
        t.start();
        // A refused block is offered again every 2 ms, never skipped, as a gap would spoil the
        // pictures after it. The 20 s limit starts anew for each block.
        while (!channel.InputData(0, block.constData(), block.size(), 1)) {
            if (t.elapsed() > 20000)
                return false;
            QThread::msleep(2);
        }
    }
    return true;
}

void TestPaneRender::coloursInGrabbedPanes_data()
{
    QTest::addColumn<int>("pattern");
    QTest::addColumn<bool>("directDraw");
    for (bool dd : {true, false}) {
        const char *path = dd ? "default path" : "image path";
        QTest::addRow("red, %s", path) << int(Pattern::Red) << dd;
        QTest::addRow("green, %s", path) << int(Pattern::Green) << dd;
        QTest::addRow("blue, %s", path) << int(Pattern::Blue) << dd;
        QTest::addRow("colour bars, %s", path) << int(Pattern::Bars) << dd;
    }
}

void TestPaneRender::coloursInGrabbedPanes()
{
    QFETCH(int, pattern);
    QFETCH(bool, directDraw);
    DDrawStandInCaps caps;
    // Without a device the window falls back to the image renderer. This must be set before the
    // display is added, since the renderer is chosen when its window starts.
    caps.canCreate = directDraw;
    DDrawRander::SetStandInCaps(caps);
    const QByteArray stream = fixture::EncodeStream("libx264", 176, 144, 12, Pattern(pattern));
    if (stream.isEmpty())
        QSKIP("no libx264 in this FFmpeg");
    // Each path has its own pane, so a picture left by the default path cannot satisfy an image
    // path row.
    const int paneIndex = directDraw ? 1 : 2;
    QWidget *pane = Pane(*m_grid, paneIndex);
    CDecodeSoftChannel channel(20 + paneIndex);
    QVERIFY(channel.OpenStream(0, 0, true));
    channel.AddDisplay(pane, nullptr);
    QVERIFY(channel.StartPlay(nullptr));
    // Lets the GUI thread make the display window before the first picture is decoded.
    Settle();
    QVERIFY(Feed(channel, stream));

    QList<QPair<QPointF, QColor>> expected;
    if (Pattern(pattern) == Pattern::Bars) {
        const QColor bars[4] = {Qt::red, Qt::green, Qt::blue, Qt::white};
        // Samples the middle of each bar, at 1/8, 3/8, 5/8 and 7/8 of the width, away from the
        // edges where neighbouring colours blend.
        for (int i = 0; i < 4; ++i)
            expected << qMakePair(QPointF((2 * i + 1) / 8.0, 0.5), bars[i]);
    } else {
        const QColor c = Pattern(pattern) == Pattern::Red ? QColor(Qt::red)
                         : Pattern(pattern) == Pattern::Green ? QColor(Qt::green) : QColor(Qt::blue);
        expected << qMakePair(QPointF(0.1, 0.1), c) << qMakePair(QPointF(0.5, 0.5), c)
                 << qMakePair(QPointF(0.9, 0.9), c);
    }
    auto matches = [&] {
        const QImage shot = pane->grab().toImage();
        for (const auto &e : expected) {
            // Fractions scale to the last pixel index: in a pane 201 pixels wide, 3/8 falls on x =
            // 75.
            const QPoint p(int(e.first.x() * (shot.width() - 1)), int(e.first.y() * (shot.height() - 1)));
            if (!Near(shot.pixel(p), e.second))
                return false;
        }
        return true;
    };
    // Polled with a fresh grab each time, because decoding and drawing go on after Feed returns.
    WAIT_VERIFY(matches());
    QVERIFY(channel.StopPlay(0, 1));
    QVERIFY(channel.CloseStream(0));
    Settle();
}

// Added and removed before the GUI thread saw either: its window is made, started and deleted, and draws nothing.
void TestPaneRender::paneRemovedBeforeItsWindowGetsNoPicture()
{
    const QByteArray stream = fixture::EncodeStream("libx264", 176, 144, 12, Pattern::Red);
    if (stream.isEmpty())
        QSKIP("no libx264 in this FFmpeg");
    // Window deletions still pending from an earlier test must finish before the count is taken.
    Settle();
    NewPlayer *player = NewPlayer::GetInstance();
    const int windows = player->WindowCount();
    QWidget *pane = Pane(*m_grid, 5);
    const QImage before = pane->grab().toImage();
    CDecodeSoftChannel channel(30);
    QVERIFY(channel.OpenStream(0, 0, true));
    QVERIFY(channel.StartPlay(nullptr));
    // No events may be processed between these two calls, or the window would exist before the
    // removal and the case would be lost.
    channel.AddDisplay(pane, nullptr);
    QCOMPARE(channel.RemoveDisplay(pane, nullptr), 0);
    const uint64_t converted = GlobalRenderStats().converted;
    QVERIFY(Feed(channel, stream));
    // Unchanged counters prove something only once the decoder has taken in the whole stream.
    WAIT_COMPARE(channel.GetSourceBufferRemain(0), 0);
    Settle();
    QCOMPARE(player->WindowCount(), windows);
    QCOMPARE(GlobalRenderStats().converted.load(), converted);
    QCOMPARE(pane->grab().toImage(), before);
    QVERIFY(channel.StopPlay(0, 1));
    QVERIFY(channel.CloseStream(0));
}

// Sixteen channels play while panes are added to and removed from them, many with a picture on its way: every
// window goes, nothing is drawn into a deleted one (run under ASan and TSan).
void TestPaneRender::panesComeAndGoWhileChannelsPlay()
{
    const QByteArray stream = fixture::EncodeStream("libx264", 96, 64, 20, Pattern::Moving);
    if (stream.isEmpty())
        QSKIP("no libx264 in this FFmpeg");
    Settle();
    const int windows = NewPlayer::GetInstance()->WindowCount();
    std::vector<std::unique_ptr<CDecodeSoftChannel>> channels;
    for (int i = 0; i < 16; ++i) {
        channels.push_back(std::make_unique<CDecodeSoftChannel>(40 + i));
        QVERIFY(channels.back()->OpenStream(0, 0, true));
        QVERIFY(channels.back()->StartPlay(nullptr));
    }
    std::atomic<bool> stop{false};
    // Repeats the stream until stopped and drops refused blocks, so a full channel does not hold
    // up the others. It uses channels and stream by reference and must end before they do.
    std::thread feeder([&] {
        while (!stop) {
            for (auto &c : channels)
                for (int at = 0; at < stream.size() && !stop; at += 2048)
                    c->InputData(0, stream.constData() + at, qMin(2048, stream.size() - at), 1);
            QThread::msleep(5);
        }
    });
    const uint64_t convertedBefore = GlobalRenderStats().converted;
    // A fixed seed repeats the same sequence of calls in each run; only the thread timing differs.
    QRandomGenerator random(17);
    QElapsedTimer t;
    t.start();
    int rounds = 0;
    // Runs at least 300 rounds, then goes on until 50 pictures were converted or 60 s have passed.
    // With 50 reached at round 120 it still completes the 300.
    while (rounds < 300 || (GlobalRenderStats().converted - convertedBefore < 50 && t.elapsed() < 60000)) {
        auto &c = channels[random.bounded(16)];
        QWidget *pane = Pane(*m_grid, random.bounded(16));
        // Channel and pane are picked independently, so a pane may be added twice, shared by
        // several channels, or removed from a channel that never had it.
        if (random.bounded(2))
            c->AddDisplay(pane, nullptr);
        else
            c->RemoveDisplay(pane, nullptr);
        // Events run in about one round of four, so additions and removals pile up before the GUI
        // thread sees them.
        if (random.bounded(4) == 0)
            QCoreApplication::processEvents();
        ++rounds;
    }
    QVERIFY(GlobalRenderStats().converted - convertedBefore >= 50);
    stop = true;
    // The feeder has to be gone before the channels it feeds are stopped and closed.
    feeder.join();
    for (auto &c : channels) {
        QVERIFY(c->StopPlay(0, 1));
        // Panes still attached were not removed one by one; StopPlay has to drop them.
        QCOMPARE(c->DisplayCount(), 0);
        QVERIFY(c->CloseStream(0));
    }
    // Waited for, not compared at once, because the windows are deleted later on the GUI thread.
    WAIT_COMPARE(NewPlayer::GetInstance()->WindowCount(), windows);
}

QTEST_MAIN(TestPaneRender)
#include "tst_panerender.moc"

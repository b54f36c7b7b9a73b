// The play library's stop and reset guarantees while its workers run on threads that park between sessions and are
// taken again by the next port that starts.
#include "encodedfixture.h"
#include "playapi.h"
#include "../statewait.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One session of a port as its callback sees it. `ended` is set once the stop or close of the session has
// returned: a picture after that is late.
struct Session {
    int port = -1;
    std::atomic<bool> ended{false};
    std::atomic<int> frames{0};
    std::atomic<int> late{0};
    std::atomic<int> wrongPort{0};
    std::atomic<int> firstLuma{-1};
    std::atomic<int> otherColour{0};  // pictures whose luma is not that of `luma`
    std::atomic<int> inside{0};       // callbacks running now
    int luma = -1;                    // the colour this session's stream has; -1 any
    int lingerMicros = 0;             // how long each callback stays
};

int CornerLuma(const char *frame, int width)
{
    int sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            sum += uint8_t(frame[y * width + x]);
    return sum / 16;
}

void OnFrame(int port, const char *frame, int size, int width, int height, int, int, void *user)
{
    auto *s = static_cast<Session *>(user);
    if (s->ended)
        ++s->late;
    if (port != s->port)
        ++s->wrongPort;
    if (frame && width >= 4 && height >= 4 && size >= width * height) {
        const int luma = CornerLuma(frame, width);
        int none = -1;
        s->firstLuma.compare_exchange_strong(none, luma);
        if (s->luma >= 0 && std::abs(luma - s->luma) > 6)
            ++s->otherColour;
    }
    ++s->frames;
    if (s->lingerMicros > 0) {
        ++s->inside;
        std::this_thread::sleep_for(std::chrono::microseconds(s->lingerMicros));
        --s->inside;
    }
}

// Feeds the stream whole access unit by whole access unit, waiting while the port's queue is full.
bool Feed(int port, const std::vector<QByteArray> &units)
{
    for (const QByteArray &unit : units) {
        QElapsedTimer waited;
        waited.start();
        while (!PlayApi_InputData(port, unit.constData(), unit.size(), PLAYAPI_DATA_FRAME)) {
            if (waited.elapsed() > 30000)
                return false;
            QThread::msleep(2);
        }
    }
    return true;
}

int Luma(fixture::Pattern pattern)
{
    int y, cb, cr;
    fixture::ColourOf(pattern, &y, &cb, &cr);
    return y;
}

// The names of this process's threads.
QStringList ThreadNames()
{
    QStringList names;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

// Threads working for a port (named "playport N"); the parked ones are named "playlib idle".
int BusyWorkers()
{
    int n = 0;
    for (const QString &name : ThreadNames())
        n += name.startsWith(QLatin1String("playport ")) ? 1 : 0;
    return n;
}

}  // namespace

class TestPlayLibWorkers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { av_log_set_level(AV_LOG_ERROR); }
    void nextSessionShowsOnlyItsOwnStream_data();
    void nextSessionShowsOnlyItsOwnStream();
    void nextSessionWaitsForItsFirstKeyPicture_data();
    void nextSessionWaitsForItsFirstKeyPicture();
    void everyStartedPortPlaysAtOnce();
    void stopsRacingStartsLeaveNoCallbackBehind();
};

void TestPlayLibWorkers::nextSessionShowsOnlyItsOwnStream_data()
{
    QTest::addColumn<bool>("close");  // the session ends with a close and the next opens the port again
    QTest::newRow("stopped and started again") << false;
    QTest::newRow("closed and opened again") << true;
}

// A session that ends leaves its thread parked; the next session takes that thread (or another) and shows only its
// own stream: nothing of the first reaches either callback once the stop or close has returned.
void TestPlayLibWorkers::nextSessionShowsOnlyItsOwnStream()
{
    QFETCH(bool, close);
    const QByteArray red = fixture::EncodeStream("libx264", 160, 128, 40, fixture::Pattern::Red, false, 10);
    const QByteArray blue = fixture::EncodeStream("libx264", 160, 128, 20, fixture::Pattern::Blue, false, 10);
    if (red.isEmpty() || blue.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const int port = 40;
    Session first;
    first.port = port;
    first.luma = Luma(fixture::Pattern::Red);
    QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &first));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(Feed(port, fixture::AccessUnits(red)));
    WAIT_VERIFY(first.frames.load() >= 1);
    Session second;
    second.port = port;
    second.luma = Luma(fixture::Pattern::Blue);
    if (close) {
        QVERIFY(PlayApi_CloseStream(port));
        first.ended = true;
        QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &second));
    } else {
        QVERIFY(PlayApi_StopPlay(port));
        first.ended = true;
        QVERIFY(PlayApi_ResetBuffer(port, PLAYAPI_BUF_DECODED));
    }
    Session &next = close ? second : first;
    if (!close) {
        // The same port and callback: count what comes from now on as the second session's.
        next.ended = false;
        next.frames = 0;
        next.firstLuma = -1;
        next.luma = Luma(fixture::Pattern::Blue);
        next.otherColour = 0;
    }
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(Feed(port, fixture::AccessUnits(blue)));
    WAIT_COMPARE(next.frames.load(), 20);
    QVERIFY(PlayApi_CloseStream(port));
    next.ended = true;
    QTest::qWait(100);
    QCOMPARE(first.late.load(), 0);
    QCOMPARE(second.late.load(), 0);
    QCOMPARE(next.otherColour.load(), 0);
    QCOMPARE(next.firstLuma.load(), next.luma);
    QCOMPARE(first.wrongPort.load() + second.wrongPort.load(), 0);
}

void TestPlayLibWorkers::nextSessionWaitsForItsFirstKeyPicture_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<bool>("hevc");
    QTest::addColumn<bool>("close");
    QTest::newRow("H.264, closed and opened again") << "libx264" << false << true;
    QTest::newRow("H.265, closed and opened again") << "libx265" << true << true;
    QTest::newRow("H.264, stopped, reset and started") << "libx264" << false << false;
}

// A port opened again, or stopped, reset and started again, decodes as a new port: a stream that resumes mid-group
// shows nothing until its next key picture, whatever the thread that ran the earlier session decoded.
void TestPlayLibWorkers::nextSessionWaitsForItsFirstKeyPicture()
{
    QFETCH(QString, encoder);
    QFETCH(bool, hevc);
    QFETCH(bool, close);
    const QByteArray stream = fixture::EncodeStream(encoder.toLatin1().constData(), 176, 144, 30,
                                                    fixture::Pattern::Moving, false, 10);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    std::vector<QByteArray> units = fixture::AccessUnits(stream);
    if (hevc) {
        // fixture::AccessUnits cuts H.264 only: cut at every picture's parameter sets or slice instead.
        units.clear();
        QList<int> starts;
        int pending = -1;
        for (int i = 0; i + 4 < stream.size(); ++i) {
            if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1)
                continue;
            const int start = (i > 0 && stream[i - 1] == 0) ? i - 1 : i;
            const int type = (uint8_t(stream[i + 3]) >> 1) & 0x3F;
            if (type >= 32 && type <= 39 && pending < 0)
                pending = start;
            if (type <= 21) {
                starts << (pending >= 0 ? pending : start);
                pending = -1;
            }
        }
        for (int k = 0; k < starts.size(); ++k)
            units.push_back(stream.mid(starts[k], (k + 1 < starts.size() ? starts[k + 1] : stream.size()) - starts[k]));
    }
    QCOMPARE(int(units.size()), 30);
    const int port = 41;
    Session first;
    first.port = port;
    // A stopped session's callbacks stay slow, so that the stop comes while one of them runs.
    first.lingerMicros = close ? 0 : 40000;
    QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &first));
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    QVERIFY(Feed(port, std::vector<QByteArray>(units.begin(), units.begin() + 12)));
    Session second;
    second.port = port;
    if (close) {
        WAIT_COMPARE(first.frames.load(), 12);
        QVERIFY(PlayApi_CloseStream(port));
        first.ended = true;
        QVERIFY(PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &second));
    } else {
        // Stopped in the middle of a callback, with pictures still queued: the stop returns only once that
        // callback has, and the reset drops what is queued.
        QElapsedTimer waited;
        waited.start();
        while (first.inside.load() == 0 && waited.elapsed() < 30000)
            std::this_thread::yield();
        QVERIFY2(first.inside.load() == 1, "no callback ran");
        QVERIFY(PlayApi_StopPlay(port));
        const int insideAfterStop = first.inside.load();
        first.ended = true;
        QTest::qWait(100);  // a picture still queued that the stop let through would come now
        QCOMPARE(first.late.load(), 0);
        QCOMPARE(insideAfterStop, 0);
        QVERIFY(PlayApi_ResetBuffer(port, PLAYAPI_BUF_DECODED));
        first.ended = false;  // the same port, callback and user serve the next session
    }
    QVERIFY(PlayApi_StartPlay(port, nullptr));
    const int before = first.frames;
    // Pictures 15 to 29: 15 to 19 refer to pictures the new session never had, 20 is a key picture.
    QVERIFY(Feed(port, std::vector<QByteArray>(units.begin() + 15, units.end())));
    Session &next = close ? second : first;
    const int base = close ? 0 : before;
    WAIT_COMPARE(next.frames.load() - base, 10);
    QTest::qWait(200);
    QVERIFY(PlayApi_CloseStream(port));
    next.ended = true;
    QTest::qWait(100);
    QCOMPARE(next.frames.load() - base, 10);
    QCOMPARE(first.late.load(), 0);
    QCOMPARE(second.late.load(), 0);
}

// Every port started gets a thread of its own at once: twenty ports that never stop all play side by side, none
// waiting for another's thread.
void TestPlayLibWorkers::everyStartedPortPlaysAtOnce()
{
    const QByteArray stream = fixture::EncodeStream("libx264", 64, 64, 10);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const std::vector<QByteArray> units = fixture::AccessUnits(stream);
    constexpr int kPorts = 20;
    Session sessions[kPorts];
    for (int i = 0; i < kPorts; ++i) {
        sessions[i].port = 50 + i;
        QVERIFY(PlayApi_OpenStreamEx(50 + i, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &sessions[i]));
        QVERIFY(PlayApi_StartPlay(50 + i, nullptr));
    }
    for (int i = 0; i < kPorts; ++i)
        QVERIFY(Feed(50 + i, units));
    for (int i = 0; i < kPorts; ++i)
        WAIT_VERIFY(sessions[i].frames.load() >= 9);
    WAIT_COMPARE(BusyWorkers(), kPorts);
    for (int i = 0; i < kPorts; ++i) {
        QVERIFY(PlayApi_CloseStream(50 + i));
        sessions[i].ended = true;
    }
    WAIT_COMPARE(BusyWorkers(), 0);
    for (const Session &s : sessions) {
        QCOMPARE(s.late.load(), 0);
        QCOMPARE(s.wrongPort.load(), 0);
    }
}

// Threads open, start, feed, stop and close their ports in random order, many times, so that sessions end while
// their workers are parked, starting, decoding or inside a callback: no callback is still running or comes later
// once a stop or close has returned, nothing hangs, and in the end no thread works for a port any more.
void TestPlayLibWorkers::stopsRacingStartsLeaveNoCallbackBehind()
{
    const QByteArray stream = fixture::EncodeStream("libx264", 64, 64, 10);
    if (stream.isEmpty())
        QSKIP("encoder not built into this FFmpeg");
    const std::vector<QByteArray> units = fixture::AccessUnits(stream);
    constexpr int kThreads = 6;
    constexpr int kRounds = 60;
    std::atomic<int> late{0}, wrongPort{0}, failed{0}, frames{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            QRandomGenerator rng(quint32(100 + t));
            const int port = 80 + t;
            for (int round = 0; round < kRounds; ++round) {
                Session s;
                s.port = port;
                s.lingerMicros = 300;
                if (!PlayApi_OpenStreamEx(port, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, &s)) {
                    ++failed;
                    return;
                }
                const int stopAfter = int(rng.bounded(0, int(units.size()) + 1));
                for (int session = 0; session < 2; ++session) {
                    PlayApi_StartPlay(port, nullptr);
                    for (int u = 0; u < stopAfter; ++u)
                        PlayApi_InputData(port, units[size_t(u)].constData(), units[size_t(u)].size(),
                                          PLAYAPI_DATA_FRAME);
                    if (rng.bounded(2))
                        std::this_thread::sleep_for(std::chrono::microseconds(rng.bounded(0, 3000)));
                    if (session == 0) {
                        PlayApi_StopPlay(port);
                        late += s.inside;
                        s.ended = true;
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                        late += s.late.exchange(0);
                        s.ended = false;
                    }
                }
                PlayApi_CloseStream(port);
                late += s.inside;
                s.ended = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                late += s.late;
                wrongPort += s.wrongPort;
                frames += s.frames;
            }
        });
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(failed.load(), 0);
    QCOMPARE(late.load(), 0);
    QCOMPARE(wrongPort.load(), 0);
    QVERIFY(frames.load() > 0);
    WAIT_COMPARE(BusyWorkers(), 0);
}

QTEST_GUILESS_MAIN(TestPlayLibWorkers)
#include "tst_playlibworkers.moc"

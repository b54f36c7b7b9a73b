// Playback and download stops racing the data, the download poll and each
// other on threads, against devsim's catalogue. Each playback's and each
// download's user value is freed as soon as its stop returns, so a late
// callback shows as a use after free under AddressSanitizer (and as a count
// here); ThreadSanitizer watches the playback table and the poll.
#include "devsimfixture.h"
#include "kovodevsim.h"
#include "kovointerface.h"
#include "../statewait.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <mutex>
#include <thread>

using SdkTestKit::BindExport;

// Fetches one long and one short recording, then lets four threads play, download, steer and stop
// them over one shared login. Each round gives its two playbacks and two downloads a User of their
// own, which the callbacks use to count data and to notice a call that comes too late. The threads
// only add to shared counters, and the test thread checks those after joining them. Logout,
// clean-up and the simulator's stop follow in that order, once no handle is in use.
class TestLarchPlayRaces : public QObject
{
    Q_OBJECT

private slots:
    void stopsRaceDataAndPoll();
};

namespace {

const int kEight = 1767225600;   // 2026-01-01 08:00:00 UTC+8

// Both fields are atomic because a worker thread reads or sets them while callbacks use the same
// object.
struct User {
    std::atomic<bool> stopped{false};
    std::atomic<int> calls{0};
};

// Kept outside User because the count has to outlive the objects, which are deleted in every
// round.
std::atomic<int> g_late{0};

int OnData(int, int, unsigned char *data, int len, void *user)
{
    User *u = static_cast<User *>(user);
    if (u->stopped)
        g_late++;
    // Only calls that bring data count, since the workers take calls above 0 as the sign that the
    // stream is flowing.
    if (data && len > 0)
        u->calls++;
    return 0;
}

void OnPos(int, int total, int, void *user)
{
    User *u = static_cast<User *>(user);
    if (u->stopped)
        g_late++;
    if (total == 100)
        u->calls++;
}

struct Found {
    std::mutex lock;
    QList<RecordRow> rows;
    std::atomic<int> calls{0};
};

void OnQuery(RecordRow *rows, int count, void *user)
{
    Found *f = static_cast<Found *>(user);
    {
        std::lock_guard<std::mutex> lock(f->lock);
        for (int i = 0; i < count; ++i)
            f->rows << rows[i];
    }
    // Raised after the rows are complete, so the test can read them once it has seen calls reach
    // 1.
    f->calls++;
}

// Waits for a condition on a worker thread (no event loop there).
template <typename C>
bool WaitFor(C condition, int timeoutMs)
{
    // The steady clock keeps the limit right if the system time is changed. The condition is tried
    // before the time, so one that already holds succeeds even with a timeout of 0.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

void TestLarchPlayRaces::stopsRaceDataAndPoll()
{
    // The zone is set before the plug-in is loaded and the workers start, because changing the
    // environment is not safe while other threads may read it.
    qputenv("TZ", "CST-8");
    tzset();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CDevsimFixture sim;
    QVERIFY2(sim.Start("[device nvr]\nmake = larch\naddress = 127.0.0.45:0\npassword = 12345\nkind = NVR\n"
                       "channels = 4\nfirst-channel = 1\nfps = 25\n"
                       "record = 0 3 2026-01-01T08:00:00+08:00 3600 1800000 hour.mp4\n"
                       "record = 1 3 2026-01-01T08:00:00+08:00 1 10000 second.mp4\n"),
             qPrintable(sim.Error()));
    void *lib = dlopen(LARCH_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    auto init = BindExport<PFN_Kovo_InitSDK>(lib, "Kovo_InitSDK");
    auto uninit = BindExport<PFN_Kovo_UnInitSDK>(lib, "Kovo_UnInitSDK");
    auto loginDevice = BindExport<PFN_Kovo_LoginDevice>(lib, "Kovo_LoginDevice");
    auto logout = BindExport<PFN_Kovo_Logout>(lib, "Kovo_Logout");
    auto query = BindExport<PFN_Kovo_QueryRecrodFile>(lib, "Kovo_QueryRecrodFile");
    auto playFile = BindExport<PFN_Kovo_PlaybackByRecordFile>(lib, "Kovo_PlaybackByRecordFile");
    auto playTime = BindExport<PFN_Kovo_PlaybackByTime>(lib, "Kovo_PlaybackByTime");
    auto download = BindExport<PFN_Kovo_DownLoadByRecordFile>(lib, "Kovo_DownLoadByRecordFile");
    auto speed = BindExport<PFN_Kovo_PlaybackControl>(lib, "Kovo_PlaybackControl");
    auto seek = BindExport<PFN_Kovo_SeekPlayBack>(lib, "Kovo_SeekPlayBack");
    auto stopPlay = BindExport<PFN_Kovo_StopPlayback>(lib, "Kovo_StopPlayback");
    auto stopDownload = BindExport<PFN_Kovo_StopDownLoad>(lib, "Kovo_StopDownLoad");
    QVERIFY(init(4));
    DevInfo info = {};
    const int login = loginDevice(qPrintable(sim.DeviceAddress("nvr")), sim.DevicePort("nvr"), "admin", "12345",
                                  &info, 0);
    QVERIFY(login > 0);

    QList<RecordRow> rows;
    // The order matters to the workers: rows[0] becomes the hour-long recording of channel 0 and
    // rows[1] the one-second recording of channel 1.
    for (int channel : {0, 1}) {
        Found found;
        RecordQuery q = {};
        q.nLogin = login;
        q.nChannel = channel;
        q.nStart = kEight - 60;
        q.nEnd = kEight + 7200;
        // Repeats the request until it is accepted, since the search for the previous channel may
        // not be closed yet.
        QVERIFY(QTest::qWaitFor([&] { return query(&q, &OnQuery, &found) == 0; }, 20000));
        WAIT_COMPARE(found.calls.load(), 1);
        QCOMPARE(found.rows.size(), 1);
        rows << found.rows[0];
    }

    g_late = 0;
    std::atomic<int> failures{0};
    std::atomic<int> stops{0};
    const int threads = 4, rounds = 8;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop changes it while the workers
        // run. The rest is shared by reference and outlives them, as they are joined below.
        workers.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                // a playback by time, one by file and a download of each recording
                User *byTime = new User, *byFile = new User, *longDownload = new User, *shortDownload = new User;
                RecordRow hour = rows[0], second = rows[1];
                // Each thread writes to files of its own, so downloads running at the same time do
                // not share a target. The named byte arrays keep the path text alive during the
                // calls.
                const QByteArray one = dir.filePath(QString("long%1.mp4").arg(t)).toLocal8Bit();
                const QByteArray two = dir.filePath(QString("short%1.mp4").arg(t)).toLocal8Bit();
                const int p1 = playTime(login, t % 4, kEight, kEight + 600, nullptr, &OnData, byTime, 0);
                const int p2 = playFile(login, 0, &hour, nullptr, &OnData, byFile);
                const int d1 = download(login, 0, &hour, one.constData(), &OnPos, longDownload);
                const int d2 = download(login, 1, &second, two.constData(), &OnPos, shortDownload);
                if (!p1 || !p2 || !d1 || !d2)
                    failures++;
                // stop while data flows (every other round, at once)
                if (round % 2 == 0 &&
                    !WaitFor([&] { return byTime->calls > 0 && byFile->calls > 0 && longDownload->calls > 0; }, 30000))
                    failures++;
                // The results of the speed change and the seek are ignored: they are here to run
                // into the data and the stops. Byte 900000 is the middle of the hour-long
                // recording's 1800000.
                speed(p1, 1, 1 + round % 3, 0, 0);
                seek(p2, 0, 900000, 0, 0);
                // The flag goes up only after the stop has returned, so a callback still running
                // during the stop is allowed and a later one is counted.
                if (p1 && stopPlay(p1, 0, 0)) {
                    byTime->stopped = true;
                    stops++;
                }
                if (d1 && stopDownload(d1, 0, 0)) {
                    longDownload->stopped = true;
                    stops++;
                }
                if (p2 && stopPlay(p2, 0, 0)) {
                    byFile->stopped = true;
                    stops++;
                }
                // The one-second recording may have finished by now, yet its stop has to succeed
                // like the others.
                if (d2 && stopDownload(d2, 0, 0)) {
                    shortDownload->stopped = true;
                    stops++;
                }
                // freed at once: a callback after its stop reads freed memory
                delete byTime;
                delete byFile;
                delete longDownload;
                delete shortDownload;
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    QCOMPARE(failures.load(), 0);
    // Four threads with eight rounds of four handles make 128 stops, and each must have succeeded.
    QCOMPARE(stops.load(), threads * rounds * 4);
    QCOMPARE(g_late.load(), 0);
    QVERIFY(logout(login));
    uninit();
    sim.Stop();
}

QTEST_GUILESS_MAIN(TestLarchPlayRaces)
#include "tst_larchplayraces.moc"

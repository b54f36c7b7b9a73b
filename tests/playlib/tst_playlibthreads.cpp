// The play library's decoding threads follow the video: none before a port opens or is announced, one started
// ahead for each announced port, and those nothing needs end after a while, handing their memory back.
#include "encodedfixture.h"
#include "playapi.h"
#include "../statewait.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <atomic>

namespace {

struct Threads {
    int idle = 0;     // "playlib idle": parked, waiting for a port
    int working = 0;  // "playport N"
    int other = 0;    // the pool's starter
};

Threads PoolThreads()
{
    Threads out;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "playlib idle")
            ++out.idle;
        else if (name.startsWith("playport "))
            ++out.working;
        else if (name.startsWith("playlib"))
            ++out.other;
    }
    return out;
}

double ResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0.0;
}

std::atomic<int> g_frames{0};

void OnFrame(int, const char *, int, int, int, int, int, void *)
{
    ++g_frames;
}

void OnError(int, int, void *) {}

}  // namespace

class TestPlayLibThreads : public QObject
{
    Q_OBJECT

private slots:
    // Runs first, while the library has started nothing: a host sets the error callback of every port it may ever
    // use at start-up, and that costs no thread.
    void callbacksOfEveryPortStartNoThread()
    {
        for (int port = 0; port < 80; ++port)
            QVERIFY(PlayApi_SetNeedDecodePasswordCallbackFun(port, OnError, nullptr));
        QTest::qWait(500);
        const Threads t = PoolThreads();
        QCOMPARE(t.idle + t.working + t.other, 0);
    }

    void announcingChecksThePort_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("taken");
        QTest::newRow("below the ports") << -1 << false;
        QTest::newRow("past the ports") << int(PLAYAPI_MAX_PORTS) << false;
        QTest::newRow("a port that is not open") << 70 << true;
    }
    void announcingChecksThePort()
    {
        QFETCH(int, port);
        QFETCH(bool, taken);
        QCOMPARE(PlayApi_SetParam(port, PLAYAPI_PARAM_PREPARE, nullptr) != 0, taken);
    }

    // Announced ports get a parked thread each at once; a stream started on one of them decodes; once the
    // announcements have lapsed and the stream is closed, every parked thread ends and the heap memory they
    // touched goes back to the system.
    void announcedThreadsEndWhenNothingNeedsThem()
    {
        const QByteArray stream = fixture::EncodeStream("libx264", 320, 240, 20);
        if (stream.isEmpty())
            QSKIP("encoder not built into this FFmpeg");
        for (int port = 0; port < 16; ++port)
            QVERIFY(PlayApi_SetParam(port, PLAYAPI_PARAM_PREPARE, nullptr));
        // 16 announced here and port 70 by the case before.
        WAIT_COMPARE(PoolThreads().idle, 17);
        const double warm = ResidentMb();

        QVERIFY(PlayApi_OpenStreamEx(0, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, nullptr));
        QVERIFY(PlayApi_StartPlay(0, nullptr));
        for (const QByteArray &unit : fixture::AccessUnits(stream))
            WAIT_VERIFY(PlayApi_InputData(0, unit.constData(), unit.size(), PLAYAPI_DATA_FRAME));
        WAIT_VERIFY(g_frames.load() >= 15);
        QCOMPARE(PoolThreads().working, 1);
        QVERIFY(PlayApi_StopPlay(0));
        QVERIFY(PlayApi_CloseStream(0));

        // Announcements last 10 s and a thread nothing needs ends after 10 s parked.
        WAIT_COMPARE(PoolThreads().idle, 0);
        QCOMPARE(PoolThreads().working, 0);
        const double released = ResidentMb();
        qInfo("17 parked threads: %.1f MB resident; all ended: %.1f MB", warm, released);
        // Each thread touched 3 MB of its heap before it parked.
        QVERIFY2(warm - released > 17 * 3 / 2, qPrintable(QStringLiteral("%1 -> %2").arg(warm).arg(released)));

        // A port that starts later still gets a thread, started for it then.
        g_frames = 0;
        QVERIFY(PlayApi_OpenStreamEx(3, 7680000, PLAYAPI_STREAM_LIVE, OnFrame, 1, nullptr));
        QVERIFY(PlayApi_StartPlay(3, nullptr));
        for (const QByteArray &unit : fixture::AccessUnits(stream))
            WAIT_VERIFY(PlayApi_InputData(3, unit.constData(), unit.size(), PLAYAPI_DATA_FRAME));
        WAIT_VERIFY(g_frames.load() >= 15);
        QVERIFY(PlayApi_StopPlay(3));
        QVERIFY(PlayApi_CloseStream(3));
    }
};

QTEST_GUILESS_MAIN(TestPlayLibThreads)
#include "tst_playlibthreads.moc"

// The load gauge: the kernel's counters read, the load between samples,
// stopping twice, and a missing counters file.
#include "loadmeter.h"

#include <QTemporaryDir>
#include <QtTest>

// Checks the load gauge at three levels: parsing the counter text, computing a percentage from two
// counter pairs, and a live widget that samples a file. The widget tests point the static counters
// path at a file in the test's temporary folder before they construct the meter, because
// construction already takes the first sample. That path is shared by every meter in the process,
// so it is put back after each test function and data row.
class TestLoadmeter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString WriteStat(const QByteArray &text)
    {
        const QString path = m_dir.filePath(QStringLiteral("stat"));
        QFile f(path);
        // Truncating the same file lets a later call change what an existing meter reads next,
        // without setting the path again.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        return path;
    }

private slots:
    void cleanup() { Loadmeter::SetStatPath(QStringLiteral("/proc/stat")); }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint64>("busy");
        QTest::addColumn<quint64>("total");
        // Busy is 100+5+50+3+2 = 160; the fourth and fifth fields, 800 and 20, count only towards
        // the total of 980. The cpu0 line adds nothing.
        QTest::newRow("kernel 5") << QByteArray("cpu  100 5 50 800 20 3 2 0 0 0\ncpu0 50 2 25 400 10 1 1 0 0 0\n")
                                  << true << quint64(160) << quint64(980);
        QTest::newRow("old kernel, four fields") << QByteArray("cpu 10 0 10 80\n") << true << quint64(20) << quint64(100);
        QTest::newRow("cpu line not first") << QByteArray("intr 1 2\ncpu 1 1 1 1 1 1 1 1\n")
                                            << true << quint64(6) << quint64(8);
        QTest::newRow("only per-processor lines") << QByteArray("cpu0 1 2 3 4\n") << false << quint64(0) << quint64(0);
        QTest::newRow("too short") << QByteArray("cpu 1 2\n") << false << quint64(0) << quint64(0);
        QTest::newRow("garbage numbers") << QByteArray("cpu a b c d\n") << false << quint64(0) << quint64(0);
        QTest::newRow("empty") << QByteArray() << false << quint64(0) << quint64(0);
    }

    void parse()
    {
        QFETCH(QByteArray, stat);
        QFETCH(bool, ok);
        QFETCH(quint64, busy);
        QFETCH(quint64, total);
        quint64 b = 0, t = 0;
        QCOMPARE(Loadmeter::ParseCpuTimes(stat, &b, &t), ok);
        // For rejected text only the return value is checked, so the zeros in those rows are never
        // compared.
        if (ok) {
            QCOMPARE(b, busy);
            QCOMPARE(t, total);
        }
    }

    void loadBetween()
    {
        // Busy grew by 50 while the total grew by 100, hence 50 percent.
        QCOMPARE(Loadmeter::LoadBetween(100, 1000, 150, 1100), 50);
        QCOMPARE(Loadmeter::LoadBetween(100, 1000, 100, 1000), 0);  // counters did not move
        QCOMPARE(Loadmeter::LoadBetween(100, 1000, 50, 900), 0);    // counters went back
        QCOMPARE(Loadmeter::LoadBetween(0, 0, 500, 400), 100);      // busy beyond total is clamped
        QCOMPARE(Loadmeter::LoadBetween(0, 100, 100, 200), 100);
    }

    void samplesAndStops()
    {
        Loadmeter::SetStatPath(WriteStat("cpu 100 0 0 900\n"));
        Loadmeter meter;
        QCOMPARE(meter.Load(), 0); // one sample gives no load yet
        WriteStat("cpu 130 0 0 970\n");
        meter.Sample();
        // Busy rose from 100 to 130 and the total from 1000 to 1100, so 30 of 100.
        QCOMPARE(meter.Load(), 30);
        meter.StopGetInfo();
        meter.StopGetInfo(); // a second stop is harmless
        meter.resize(180, 25);
        meter.grab();        // paints after stopping
    }

    void missingCounters()
    {
        Loadmeter::SetStatPath(m_dir.filePath(QStringLiteral("absent")));
        Loadmeter meter;
        meter.Sample();
        QCOMPARE(meter.Load(), 0);
    }
};

QTEST_MAIN(TestLoadmeter)
#include "tst_loadmeter.moc"

/*
 * Asks a devsim DVR for playbacks by time, with spans from empty and reversed up to the whole
 * 64-bit range, and compares the answers. One devsim serves all the rows, so a row that brought it
 * down would fail those after it. Each row connects and logs in with a client of its own, and a
 * playback that was accepted is stopped before that client closes.
 */
#include "devsimclient.h"
#include "devsimfixture.h"

#include <QTest>

#include <cstdint>
#include <limits>

using namespace devsim;

// The spans a playback by time may ask for: the device must refuse what it cannot compute, and keep serving.
class TstDevsimPlayRange : public QObject
{
    Q_OBJECT
    CDevsimFixture m_sim;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.Start("[device dvr]\nmake = rowan\npassword = 1234\nkind = DVR\nchannels = 1\nfps = 25\n"),
                 qPrintable(m_sim.Error()));
    }
    void cleanupTestCase() { m_sim.Stop(); }

    void spans_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<int>("result");
        const qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
        // The refused wide spans have a length no qint64 can hold: hi - lo is 2^64 - 1, and 1 - lo
        // is 2^63 + 1. From 0 to hi the length is hi itself, which still fits.
        QTest::newRow("whole 64-bit range") << lo << hi << int(BadRequest);
        QTest::newRow("negative start, wide") << qint64(-10) << hi << int(BadRequest);
        QTest::newRow("lowest start, small end") << lo << qint64(1) << int(BadRequest);
        QTest::newRow("empty") << qint64(100) << qint64(100) << int(BadRequest);
        QTest::newRow("reversed") << qint64(200) << qint64(100) << int(BadRequest);
        QTest::newRow("zero start, highest end") << qint64(0) << hi << int(Ok);
        QTest::newRow("one hour") << qint64(1767254400) << qint64(1767258000) << int(Ok);
    }
    void spans()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(int, result);
        Client c;
        QCOMPARE(c.Connect(m_sim.DeviceAddress("dvr").toStdString(), m_sim.DevicePort("dvr"), 5000), int(Ok));
        QCOMPARE(c.Login("rowan", "admin", "1234", nullptr, 5000), int(Ok));
        int playId = 0, total = 0;
        QCOMPARE(c.StartPlayback(0, start, end, std::string(), nullptr, nullptr, &playId, &total, 5000), result);
        // A refused request started nothing, so there is no playback to stop.
        if (result == Ok) {
            QVERIFY(total > 0);
            QCOMPARE(c.StopPlayback(playId, 5000), int(Ok));
        }
        c.Close();
    }
};

QTEST_GUILESS_MAIN(TstDevsimPlayRange)
#include "tst_devsimplayrange.moc"

// devsim's make-specific numbering (type code, first channels) in login and
// search answers, and its PTZ tours per channel.
#include "devsimclient.h"
#include "devsimfixture.h"

#include <QtTest>

// The login and tour slots work on the same nvr device. Only toursEditedAndListed() changes it,
// and it leaves a point on tour 1 of channel 4 behind, so a new tour slot should not expect
// channel 4 to be empty.
class TestDevsimTours : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void numberingInLoginAndSearch();
    void badNumberingRefused_data();
    void badNumberingRefused();
    void toursEditedAndListed();

private:
    CDevsimFixture m_sim;
};

void TestDevsimTours::initTestCase()
{
    // The nvr has 2 + 3 = 5 channels, which the client addresses as 0 to 4 whatever first-channel
    // says; the tour test relies on 4 being the last. The plain device sets no numbering, so that
    // its answers show the defaults.
    QVERIFY2(m_sim.Start("[device nvr]\nmake = larch\naddress = 127.0.0.61:0\npassword = 1\nchannels = 2\n"
                         "ip-channels = 3\ntype-code = 2203\nfirst-channel = 5\nfirst-ip-channel = 40\n"
                         "[device plain]\nmake = larch\npassword = 1\n"),
             qPrintable(m_sim.Error()));
}

void TestDevsimTours::numberingInLoginAndSearch()
{
    devsim::Client client;
    QCOMPARE(client.Connect(m_sim.DeviceAddress("nvr").toStdString(), m_sim.DevicePort("nvr"), 5000), int(devsim::Ok));
    devsim::DeviceInfo info;
    QCOMPARE(client.Login("larch", "admin", "1", &info, 5000), int(devsim::Ok));
    QCOMPARE(info.typeCode, 2203);
    QCOMPARE(info.firstChannel, 5);
    QCOMPARE(info.firstIpChannel, 40);
    std::vector<devsim::SearchResult> found;
    QCOMPARE(devsim::LanSearch("larch", 5000, &found), int(devsim::Ok));
    QCOMPARE(int(found.size()), 2);
    for (const devsim::SearchResult &r : found) {
        if (r.address == "127.0.0.61") {
            QCOMPARE(r.info.typeCode, 2203);
            QCOMPARE(r.info.firstIpChannel, 40);
        } else {
            QCOMPARE(r.info.typeCode, 0);   // the defaults
            QCOMPARE(r.info.firstChannel, 1);
            QCOMPARE(r.info.firstIpChannel, 33);
        }
    }
}

void TestDevsimTours::badNumberingRefused_data()
{
    QTest::addColumn<QString>("line");
    // Numbers too large, a negative one and a word: 70000 does not fit in 16 bits, nor 256 in 8.
    QTest::newRow("type code") << "type-code = 70000";
    QTest::newRow("negative") << "first-channel = -1";
    QTest::newRow("too big") << "first-ip-channel = 256";
    QTest::newRow("text") << "type-code = nvr";
}

void TestDevsimTours::badNumberingRefused()
{
    QFETCH(QString, line);
    CDevsimFixture sim;
    QVERIFY(!sim.Start("[device d]\nmake = larch\n" + line + "\n", 15000));
    // The faulty line follows the section header and the make, so it is the third one of the
    // configuration.
    QVERIFY2(sim.Error().contains("line 3"), qPrintable(sim.Error()));
}

void TestDevsimTours::toursEditedAndListed()
{
    devsim::Client client;
    QCOMPARE(client.Connect(m_sim.DeviceAddress("nvr").toStdString(), m_sim.DevicePort("nvr"), 5000), int(devsim::Ok));
    devsim::DeviceInfo info;
    QCOMPARE(client.Login("larch", "admin", "1", &info, 5000), int(devsim::Ok));
    // The arguments are channel, tour, operation, point and value. Point 2 is set before point 1
    // on purpose of the check below, which expects the list in the order of the points and not of
    // the edits.
    QCOMPARE(client.EditTour(4, 1, devsim::TourSetPreset, 2, 7, 5000), int(devsim::Ok));
    QCOMPARE(client.EditTour(4, 1, devsim::TourSetDwell, 2, 30, 5000), int(devsim::Ok));
    QCOMPARE(client.EditTour(4, 1, devsim::TourSetSpeed, 2, 5, 5000), int(devsim::Ok));
    QCOMPARE(client.EditTour(4, 1, devsim::TourSetPreset, 1, 3, 5000), int(devsim::Ok));
    // The same point number on another tour: it must not show up in the list of tour 1.
    QCOMPARE(client.EditTour(4, 3, devsim::TourSetPreset, 1, 9, 5000), int(devsim::Ok));
    std::vector<devsim::TourPoint> points;
    QCOMPARE(client.ListTour(4, 1, &points, 5000), int(devsim::Ok));
    QCOMPARE(int(points.size()), 2);
    QCOMPARE(points[0].point, 1);
    QCOMPARE(points[0].preset, 3);
    QCOMPARE(points[1].point, 2);
    QCOMPARE(points[1].preset, 7);
    QCOMPARE(points[1].dwell, 30);
    QCOMPARE(points[1].speed, 5);
    // A line gives tour, point, preset, dwell and speed: "T 1 2 7 30 5" is point 2 of tour 1 with
    // preset 7. Points that were given no dwell or speed show 0 for both.
    QCOMPARE(m_sim.Command("tours nvr 4"), QStringList({"T 1 1 3 0 0", "T 1 2 7 30 5", "T 3 1 9 0 0", "OK"}));
    // The journal keeps the order of EditTour()'s arguments: channel 4, tour 1, the operation as a
    // number, point 2, preset 7.
    QVERIFY(m_sim.WaitForJournal("nvr", "tour 4 1 1 2 7"));
    // delete, delete again, clear; unknown op and channel are refused
    QCOMPARE(client.EditTour(4, 1, devsim::TourDeletePoint, 1, 0, 5000), int(devsim::Ok));
    // Deleting a point that is already gone is an error of its own, not a silent success.
    QCOMPARE(client.EditTour(4, 1, devsim::TourDeletePoint, 1, 0, 5000), int(devsim::NotFound));
    QCOMPARE(client.EditTour(4, 3, devsim::TourClear, 0, 0, 5000), int(devsim::Ok));
    QCOMPARE(client.EditTour(4, 1, 99, 1, 0, 5000), int(devsim::BadRequest));
    QCOMPARE(client.EditTour(5, 1, devsim::TourSetPreset, 1, 1, 5000), int(devsim::BadChannel));
    QCOMPARE(client.ListTour(5, 1, &points, 5000), int(devsim::BadChannel));
    // Point 2 keeps its number after point 1 is deleted, and the refused edits have left no trace.
    QCOMPARE(m_sim.Command("tours nvr 4"), QStringList({"T 1 2 7 30 5", "OK"}));
    // A tour without points is listed with Ok and an empty result, not with NotFound.
    QCOMPARE(client.ListTour(4, 3, &points, 5000), int(devsim::Ok));
    QVERIFY(points.empty());
}

QTEST_GUILESS_MAIN(TestDevsimTours)
#include "tst_devsimtours.moc"

// The hub's close while its modules wait on something that cannot be interrupted from outside, with the run folder's
// adapters: a LAN search (each adapter's search waits 5 s for answers, and the configuration module waits for one
// search, Cedar's, before it starts the next, Maple's), and a Rowan device's login that looks its registered name up
// with the name service silent (the look-up would wait 3 s). The close ends within 3 s all the same.
#include "datamanager.h"
#include "devsimfixture.h"
#include "hubtestkit.h"
#include "../rundeadline.h"
#include "../statewait.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

namespace {

constexpr int kCloseWithinMs = 3000;
// How long the Rowan stand-in's look-up of a registered name waits for the name service.
constexpr int kLookupEndsByItselfMs = 3000;

// One device of each make, so that every adapter's search has something to find.
const char kConfig[] = "[device rowan]\nmake = rowan\nregistered-name = RW-DVR-REG\n"
                       "[device larch]\nmake = larch\n"
                       "[device maple]\nmake = maple\n"
                       "[device spruce]\nmake = spruce\n";

} // namespace

class TestCloseWaits : public QObject
{
    Q_OBJECT

private slots:
    void closeDuringSearch_data();
    void closeDuringSearch();
    void closeDuringRegisteredNameLookup();
};

namespace {

qint64 CloseHub(std::unique_ptr<CLogicMdl> &hub, const char *what)
{
    QElapsedTimer close;
    close.start();
    {
        RunDeadline deadline(5 * kCloseWithinMs, what);
        hub.reset();
    }
    qInfo("the hub closed in %lld ms", static_cast<long long>(close.elapsed()));
    return close.elapsed();
}

int NamesAsked(CDevsimFixture &sim)
{
    const QStringList answer = sim.Command(QStringLiteral("names asked"));
    const QStringList words = answer.value(answer.size() - 1).split(QLatin1Char(' '));
    return words.size() == 2 && words[0] == QLatin1String("OK") ? words[1].toInt() : -1;
}

} // namespace

void TestCloseWaits::closeDuringSearch_data()
{
    QTest::addColumn<bool>("answered");       // devsim answers the searches; else nobody does
    QTest::addColumn<int>("reportedFactory"); // the close comes once this adapter's search has reported
    // Rowan's search ends with devsim's answer: the other adapters' searches are under way, the module waits.
    QTest::newRow("searches under way") << true << 0;
    // Right after the start notice: the module may still be starting its workers.
    QTest::newRow("as the search starts") << true << -1;
    // Every adapter's search waits its whole time, Rowan's too; the close comes once Rowan's has asked.
    QTest::newRow("nobody answers") << false << -1;
}

void TestCloseWaits::closeDuringSearch()
{
    QFETCH(bool, answered);
    QFETCH(int, reportedFactory);
    CDevsimFixture sim;
    // Where the searches go when nobody answers: read here, never answered.
    QUdpSocket deaf;
    if (answered) {
        QVERIFY2(sim.Start(QString::fromLatin1(kConfig)), qPrintable(sim.Error()));
    } else {
        QVERIFY(deaf.bind(QHostAddress(QHostAddress::LocalHost), 0));
        qputenv("DEVSIM_SEARCH_PORT", QByteArray::number(deaf.localPort()));
    }
    HubTestKit kit({}, true, true);
    QVERIFY2(kit.Ok(), qPrintable(kit.Error()));
    UiRecords ui;
    std::unique_ptr<CLogicMdl> hub(new CLogicMdl);
    hub->SetUiCallback(&UiRecords::Callback, &ui);
    MdlMessage search = Notify(276, 0);
    hub->PostRequest(&search);
    // Notice 9: -1 in its second word when the search starts, the adapter's factory code when its search ended.
    QVERIFY(ui.WaitFor([reportedFactory](const QList<MdlMessage> &records) {
        for (const MdlMessage &r : WithCode(records, 9))
            if (r.param[1] == reportedFactory)
                return true;
        return false;
    }));
    const int searches = WithCode(ui.Peek(), 9).value(0).param[0];
    QVERIFY(searches >= 5);
    if (!answered) {
        QByteArray asked;
        WAIT_VERIFY([&] {
            while (deaf.hasPendingDatagrams())
                asked += deaf.receiveDatagram().data();
            return asked.contains("rowan");
        }());
    }

    const qint64 closedMs = CloseHub(hub, "the hub's close during a LAN search");
    QVERIFY2(closedMs < kCloseWithinMs, qPrintable(QStringLiteral("the close took %1 ms").arg(closedMs)));
    // No search was started once the close had begun: none reported twice, and not more than were announced.
    QList<int> reported;
    for (const MdlMessage &r : WithCode(ui.Peek(), 9))
        if (r.param[1] >= 0) {
            QVERIFY2(!reported.contains(r.param[1]), qPrintable(QString::number(r.param[1])));
            reported << r.param[1];
        }
    QVERIFY(reported.size() <= searches);
}

// The login thread is inside Rowan's login, waiting for the silent name service's answer, when the hub closes: the
// close's cut-off (Rowan's SDK clean-up) ends that wait.
void TestCloseWaits::closeDuringRegisteredNameLookup()
{
    CDevsimFixture sim;
    QVERIFY2(sim.Start(QString::fromLatin1(kConfig)), qPrintable(sim.Error()));
    QVERIFY(sim.CommandOk(QStringLiteral("names silent")));
    HubTestKit kit({}, true, true);
    QVERIFY2(kit.Ok(), qPrintable(kit.Error()));
    TestDevice named{7, 0, "RW-DVR-REG"};
    named.addressKind = 3;
    named.port = 1; // the name server gives the port
    kit.LoadDevices({named});
    UiRecords ui;
    std::unique_ptr<CLogicMdl> hub(new CLogicMdl);
    hub->SetUiCallback(&UiRecords::Callback, &ui);
    const int asked = NamesAsked(sim);
    MdlMessage added = Notify(203, 7);
    hub->PostRequest(&added);
    WAIT_VERIFY(NamesAsked(sim) > asked);
    const qint64 closedMs = CloseHub(hub, "the hub's close during a name look-up");
    // Well before the look-up's own 3 s wait would have ended it.
    QVERIFY2(closedMs < kLookupEndsByItselfMs - 500, qPrintable(QStringLiteral("the close took %1 ms").arg(closedMs)));
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(7), 0);
}

QTEST_GUILESS_MAIN(TestCloseWaits)
#include "tst_closewaits.moc"

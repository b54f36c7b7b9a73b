// The hub's close while a LAN search runs with every make's adapter of the run folder: each adapter's search waits
// 5 s for answers, and the configuration module waits for one search (Cedar's) before it starts the next (Maple's).
// The close neither waits for the searches' time nor starts one more: it ends within 3 s.
#include "devsimfixture.h"
#include "hubtestkit.h"
#include "../rundeadline.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

constexpr int kCloseWithinMs = 3000;

// One device of each make, so that every adapter's search has something to find.
const char kConfig[] = "[device rowan]\nmake = rowan\n"
                       "[device larch]\nmake = larch\n"
                       "[device maple]\nmake = maple\n"
                       "[device spruce]\nmake = spruce\n";

} // namespace

class TestCloseDuringSearch : public QObject
{
    Q_OBJECT

private slots:
    void closeDuringSearch_data();
    void closeDuringSearch();
};

void TestCloseDuringSearch::closeDuringSearch_data()
{
    QTest::addColumn<int>("reportedFactory"); // the close comes once this adapter's search has reported
    // Rowan's search ends with devsim's answer: the other adapters' searches are under way, the module waits.
    QTest::newRow("searches under way") << 0;
    // Right after the start notice: the module may still be starting its workers.
    QTest::newRow("as the search starts") << -1;
}

void TestCloseDuringSearch::closeDuringSearch()
{
    QFETCH(int, reportedFactory);
    CDevsimFixture sim;
    QVERIFY2(sim.Start(QString::fromLatin1(kConfig)), qPrintable(sim.Error()));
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

    QElapsedTimer close;
    close.start();
    {
        RunDeadline deadline(5 * kCloseWithinMs, "the hub's close during a LAN search");
        hub.reset();
    }
    const qint64 closedMs = close.elapsed();
    qInfo("the hub closed in %lld ms", static_cast<long long>(closedMs));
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

QTEST_GUILESS_MAIN(TestCloseDuringSearch)
#include "tst_closeduringsearch.moc"

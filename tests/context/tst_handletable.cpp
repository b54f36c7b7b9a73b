/*
 * Checks that a CHandleTable gives each pointer a non-zero token, finds the pointer again by that
 * token, and finds nothing once it is unregistered. Two tests work on one thread; the third
 * registers from four threads at once and looks at the tokens only after they have ended. The end
 * of the first test uses the process-wide functions, so it releases its token there.
 */
#include "handletable.h"

#include <QSet>
#include <QThread>
#include <QtTest>
#include <vector>

class TestHandleTable : public QObject
{
    Q_OBJECT
private slots:
    void tokensRoundTrip();
    void staleTokensFindNothing();
    void severalThreads();
};

void TestHandleTable::tokensRoundTrip()
{
    CHandleTable table;
    int a = 0, b = 0;
    QCOMPARE(table.Register(nullptr), 0u);
    QVERIFY(!table.Lookup(0));
    const quint32 ta = table.Register(&a);
    const quint32 tb = table.Register(&b);
    QVERIFY(ta != 0 && tb != 0 && ta != tb);
    QCOMPARE(table.Register(&a), ta); // one token per pointer
    QCOMPARE(table.Lookup(ta), static_cast<void *>(&a));
    QCOMPARE(table.TokenOf(&b), tb);
    QCOMPARE(table.Count(), 2);
    // The process-wide shorthands.
    const quint32 t = PointerToToken(&b);
    QCOMPARE(TokenTo<int>(t), &b);
    ReleaseToken(t);
    QVERIFY(!TokenToPointer(t));
}

void TestHandleTable::staleTokensFindNothing()
{
    CHandleTable table;
    int a = 0;
    const quint32 first = table.Register(&a);
    QVERIFY(table.Unregister(first));
    QVERIFY(!table.Unregister(first));
    QVERIFY(!table.Lookup(first));
    // The address is the same as before, so a holder of the old token cannot reach this later
    // registration.
    const quint32 second = table.Register(&a);
    QVERIFY(second != first); // not reused
    QVERIFY(table.UnregisterPointer(&a));
    QVERIFY(!table.UnregisterPointer(&a));
    QCOMPARE(table.Count(), 0);
}

void TestHandleTable::severalThreads()
{
    CHandleTable table;
    const int threads = 4, perThread = 1000;
    // Both outer vectors get their size before a worker starts and worker t touches only row t,
    // which leaves the table as the one object they change together.
    std::vector<std::vector<int>> objects(threads, std::vector<int>(perThread));
    std::vector<std::vector<quint32>> tokens(threads);
    std::vector<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        // t is copied because the loop goes on changing it while the worker runs.
        workers.push_back(QThread::create([&, t] {
            for (int i = 0; i < perThread; ++i)
                tokens[t].push_back(table.Register(&objects[t][i]));
        }));
        workers.back()->start();
    }
    for (QThread *w : workers) {
        // A QThread must have ended before it is deleted, and the rows of tokens are read only
        // after this.
        QVERIFY(w->wait(60000));
        delete w;
    }
    QSet<quint32> seen;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i) {
            QVERIFY(!seen.contains(tokens[t][i]));
            seen.insert(tokens[t][i]);
            QCOMPARE(table.Lookup(tokens[t][i]), static_cast<void *>(&objects[t][i]));
        }
}

QTEST_GUILESS_MAIN(TestHandleTable)
#include "tst_handletable.moc"

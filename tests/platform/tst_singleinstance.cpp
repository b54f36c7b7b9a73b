#include "singleinstance.h"

#include <QUuid>
#include <QtTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT

    static QString freshIdentity() { return QStringLiteral("orv3-test-") + QUuid::createUuid().toString(QUuid::Id128); }

private slots:
    void secondHolderSeesTheFirst()
    {
        const QString id = freshIdentity();
        CSingleInstance first(id);
        QVERIFY(!first.isRunning());
        QVERIFY(first.isPrimary());
        QVERIFY(!first.isRunning()); // asking again does not lose it

        CSingleInstance second(id);
        QVERIFY(second.isRunning());
        QVERIFY(!second.isPrimary());

        CSingleInstance other(freshIdentity());
        QVERIFY(!other.isRunning());
    }

    void letThroughCopyTakesOverWhenTheOldOneEnds()
    {
        const QString id = freshIdentity();
        auto *old = new CSingleInstance(id);
        QVERIFY(!old->isRunning());
        CSingleInstance restarted(id);
        QVERIFY(restarted.isRunning());
        restarted.claimWhenFree(20);
        QTest::qWait(100);
        QVERIFY(!restarted.isPrimary());
        delete old;
        QTRY_VERIFY_WITH_TIMEOUT(restarted.isPrimary(), 5000);
        CSingleInstance third(id);
        QVERIFY(third.isRunning());
    }

    void identityFollowsTheProgramPath()
    {
        const QString a = CSingleInstance::identityFor(QCoreApplication::applicationFilePath());
        QCOMPARE(a, CSingleInstance::defaultIdentity());
        QVERIFY(a != CSingleInstance::identityFor(QStringLiteral("/bin/sh")));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"

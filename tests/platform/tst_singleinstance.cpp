/*
 * Checks who holds a program identity, through the lock file that `lockPath` gives for it.
 * `isRunning` is more than a question here: when it answers false the asker has become the holder,
 * so the tests call it before `isPrimary`. The holder is then compared in two ways, by the lock on
 * the file and by the process id written inside it. Each test of holding draws its own identity,
 * so no test meets a lock of another or of an installed program.
 */
#include "singleinstance.h"
#include "../statewait.h"

#include <QProcess>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

class TestSingleInstance : public QObject
{
    Q_OBJECT

    // The process id the lock file names (the file a holder writes, as QLockFile does).
    static qint64 namedHolder(const QString &path)
    {
        // Only the first line counts: "999999\nORV3\nhost\n" gives 999999. A file that can't be
        // opened, or a first line that is no number, gives 0.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toLongLong() : 0;
    }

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

        // A different identity is free even while `first` still holds its own.
        CSingleInstance other(freshIdentity());
        QVERIFY(!other.isRunning());
    }

    void letThroughCopyTakesOverWhenTheOldOneEnds()
    {
        const QString id = freshIdentity();
        // On the heap, so that the holder can end while `restarted` lives on.
        auto *old = new CSingleInstance(id);
        QVERIFY(!old->isRunning());
        CSingleInstance restarted(id);
        QVERIFY(restarted.isRunning());
        restarted.claimWhenFree(20);
        // Runs the event loop with the old holder still alive, so a claim made too early would
        // show in the next check.
        QTest::qWait(100);
        QVERIFY(!restarted.isPrimary());
        delete old;
        WAIT_VERIFY(restarted.isPrimary());
        CSingleInstance third(id);
        QVERIFY(third.isRunning());
    }

    // A lock file left behind by a process that has gone, with its id still in it, does not block.
    void leftFileOfAGoneHolder()
    {
        const QString id = freshIdentity();
        const QString path = CSingleInstance(id).lockPath();
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("999999\nORV3\nhost\n");
        f.close();
        CSingleInstance next(id);
        QVERIFY(!next.isRunning());
        // The id of this process has replaced the 999999 left there.
        QCOMPARE(namedHolder(path), qint64(::getpid()));
        QFile::remove(path);
    }

    // Only a process that runs this program holds the identity; a lock on the file taken by any other program
    // is not this program's and never blocks a start.
    void onlyThisProgramHolds_data()
    {
        QTest::addColumn<bool>("sameProgram");
        QTest::newRow("this program in another process") << true;
        QTest::newRow("another program") << false;
    }

    void onlyThisProgramHolds()
    {
        QFETCH(bool, sameProgram);
        const QString id = freshIdentity();
        const QString path = CSingleInstance(id).lockPath();
        pid_t holder = 0;
        QProcess other;
        if (sameProgram) {
            int ready[2];
            QVERIFY(::pipe(ready) == 0);
            const QByteArray file = QFile::encodeName(path);
            // Forked without an exec, the child still runs this test's own executable, which makes
            // it the same program. It takes the lock itself, as a parent's fcntl locks are not
            // inherited.
            holder = ::fork();
            if (holder == 0) {
                const int fd = ::open(file.constData(), O_RDWR | O_CREAT, 0600);
                // Zeroed start and length with SEEK_SET cover the whole file.
                struct flock lock = {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                const char done = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 1 : 0;
                ssize_t written = ::write(ready[1], &done, 1);
                (void)written;
                // The child keeps the lock until killed, and must never return into the test code.
                for (;;)
                    ::pause();
            }
            ::close(ready[1]);
            // The read blocks until the child has tried the lock; 1 means it holds it.
            char done = 0;
            QCOMPARE(::read(ready[0], &done, 1), ssize_t(1));
            ::close(ready[0]);
            QCOMPARE(done, char(1));
        } else {
            other.start(QStringLiteral(LOCKHOLDER_PATH), {path});
            QVERIFY(other.waitForStarted(10000));
            QVERIFY(QTest::qWaitFor([&] { return other.readAllStandardOutput().contains("locked"); }, 10000));
            holder = pid_t(other.processId());
        }
        // The lock's owner is reported in both rows; only `isRunning` tells the programs apart.
        QCOMPARE(CSingleInstance::lockHolder(path), qint64(holder));

        CSingleInstance next(id);
        QCOMPARE(next.isRunning(), sameProgram);
        QCOMPARE(next.isPrimary(), !sameProgram);
        if (!sameProgram) {
            // Primary although the other program is still running with its lock.
            QCOMPARE(namedHolder(path), qint64(::getpid()));
            QCOMPARE(other.state(), QProcess::Running);
        }
        ::kill(holder, SIGKILL);
        // SIGKILL takes effect asynchronously; reaping the child first ensures its lock is gone
        // before the next look.
        if (sameProgram) {
            ::waitpid(holder, nullptr, 0);
            // Gone with its process: the next look finds it free.
            QVERIFY(!next.isRunning());
        } else {
            other.waitForFinished(10000);
        }
        QVERIFY(next.isPrimary());
        QFile::remove(path);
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

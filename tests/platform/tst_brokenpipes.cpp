// Writes to a reader that has gone: with the program's handler in place they fail with EPIPE and the process lives
// on; a program started from it gets the system's default again.
#include "brokenpipes.h"

#include "settings/backupprocess.h"

#include <QStandardPaths>
#include <QtTest>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

class TestBrokenPipes : public QObject
{
    Q_OBJECT

    // The signal's bit in a mask of /proc/<pid>/status ("SigIgn:", "SigCgt:") of that text.
    static bool MaskHasPipe(const QByteArray &status, const QByteArray &field)
    {
        for (const QByteArray &line : status.split('\n')) {
            if (!line.startsWith(field))
                continue;
            bool ok = false;
            const qulonglong mask = line.mid(field.size()).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ULL << (SIGPIPE - 1)));
        }
        return false;
    }

private slots:
    void initTestCase() { QVERIFY(platform::FailWritesToGoneReaders()); }

    void writeToAGoneReaderFails_data()
    {
        QTest::addColumn<bool>("socket");
        QTest::newRow("a pipe") << false;
        QTest::newRow("a connected socket") << true;
    }

    void writeToAGoneReaderFails()
    {
        QFETCH(bool, socket);
        int ends[2] = {-1, -1};
        if (socket)
            QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        else
            QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        // The pipe's reader is its first end; either end of the pair.
        const int reader = ends[0], writer = ends[1];
        ::close(reader);
        const char byte = 'x';
        errno = 0;
        QCOMPARE(::write(writer, &byte, 1), ssize_t(-1));
        QCOMPARE(errno, EPIPE);
        ::close(writer);
    }

    // Started as the program starts its backup program (a plain fork and exec: QProcess would reset SIGPIPE in its
    // child whatever this process set, so it could not tell): the child neither catches nor ignores the signal.
    void aProgramStartedHasTheDefault()
    {
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        QVERIFY(!sleep.isEmpty());
        CBackupProcess child;
        QVERIFY2(child.start(sleep, {QStringLiteral("60")}, QProcessEnvironment::systemEnvironment(), 30000),
                 qPrintable(child.errorString()));
        // Started means executed: the exec has taken place.
        QFile f(QStringLiteral("/proc/%1/status").arg(child.processId()));
        const QByteArray status = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        child.close();
        QVERIFY2(status.contains("SigCgt:"), status.constData());
        QVERIFY2(!MaskHasPipe(status, "SigCgt:") && !MaskHasPipe(status, "SigIgn:"), status.constData());
        // While this process catches it.
        const QByteArray own = [] {
            QFile self(QStringLiteral("/proc/self/status"));
            return self.open(QIODevice::ReadOnly) ? self.readAll() : QByteArray();
        }();
        QVERIFY2(MaskHasPipe(own, "SigCgt:"), own.constData());
    }
};

QTEST_GUILESS_MAIN(TestBrokenPipes)
#include "tst_brokenpipes.moc"

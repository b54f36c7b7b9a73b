// Writes to a reader that has gone: with the program's handler in place they fail with EPIPE and the process lives
// on; a program started from it gets the system's default again.
#include "brokenpipes.h"

#include <QProcess>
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

    void aProgramStartedHasTheDefault()
    {
        const QByteArray own = [] {
            QFile f(QStringLiteral("/proc/self/status"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY2(MaskHasPipe(own, "SigCgt:"), own.constData());
        QProcess child;
        child.start(QStringLiteral("cat"), {QStringLiteral("/proc/self/status")});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray status = child.readAllStandardOutput();
        QVERIFY2(status.contains("SigCgt:"), status.constData());
        QVERIFY2(!MaskHasPipe(status, "SigCgt:") && !MaskHasPipe(status, "SigIgn:"), status.constData());
    }
};

QTEST_GUILESS_MAIN(TestBrokenPipes)
#include "tst_brokenpipes.moc"

#ifndef ARCHIVERJOURNAL_H
#define ARCHIVERJOURNAL_H

// Test helpers around the backup program's stand-in: its journal, a port on
// which nothing listens, and what a process listens on.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ArchiverTest {

inline QString StandInPath()
{
    return qEnvironmentVariable("ORV3_RUN_DIR") + QStringLiteral("/bin/Archiver3");
}

inline QList<QByteArray> Journal(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

inline int CountLines(const QString &file, const QByteArray &prefix)
{
    int n = 0;
    for (const QByteArray &line : Journal(file))
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

inline bool WaitForLines(const QString &file, const QByteArray &prefix, int count = 1, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return CountLines(file, prefix) >= count; }, timeoutMs);
}

// The port of the journal's listen line, 0 when there is none yet.
inline int ListenPort(const QString &file)
{
    for (const QByteArray &line : Journal(file)) {
        if (line.startsWith("listen 127.0.0.1 "))
            return line.mid(17).toInt();
    }
    return 0;
}

// A loopback port that is bound but not listening: connections to it are
// refused for as long as the object lives, and no other program can take it.
class ClosedPort
{
public:
    ClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~ClosedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The listening TCP sockets of a process as "address:port" (hex as the
// kernel gives them, e.g. "0100007F:2648" for 127.0.0.1), IPv4 and IPv6.
inline QStringList ListeningSockets(qint64 pid)
{
    QSet<QByteArray> inodes;
    const QDir fdDir(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fdDir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget().isEmpty() ? QFile::symLinkTarget(fd.filePath()) : fd.symLinkTarget();
        const int at = target.indexOf(QLatin1String("socket:["));
        if (at >= 0)
            inodes.insert(target.mid(at + 8).chopped(1).toLatin1());
    }
    QStringList out;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> rows = f.readAll().split('\n');
        for (int i = 1; i < rows.size(); ++i) {
            const QList<QByteArray> cols = rows.at(i).simplified().split(' ');
            // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
            if (cols.size() > 9 && cols.at(3) == "0A" && inodes.contains(cols.at(9)))
                out << QString::fromLatin1(cols.at(1));
        }
    }
    return out;
}

} // namespace ArchiverTest

#endif

/*
 * Finds who listens on a loopback port by joining two views of /proc: the socket tables give a
 * listener's address, port, owner and inode, and the descriptor links of this user's processes
 * lead from that inode to a program name. FindBackupPortHolder reads both tables into one text,
 * ParseListeningSockets turns it into sockets, and JudgeBackupPortHolder keeps those a loopback
 * connection reaches. The judge gets the inode look-up as a function, so it reads nothing from the
 * system itself.
 */
#include "backupportholder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <unistd.h>

namespace {

const char kListenState[] = "0A";

bool ReadAddress(const QByteArray &hex, QHostAddress *out)
{
    // Each 32-bit group is the in-memory word printed as a number.
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    quint8 bytes[16];
    for (int group = 0; group < hex.size() / 8; ++group) {
        bool ok = false;
        const quint32 word = hex.mid(group * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        // Copying the word back into memory restores network order: on a little-endian machine
        // "0100007F" becomes the bytes 7F 00 00 01, which is 127.0.0.1.
        std::memcpy(bytes + group * 4, &word, 4);
    }
    if (hex.size() == 8) {
        quint32 v4 = 0;
        for (int i = 0; i < 4; ++i)
            v4 = (v4 << 8) | bytes[i];
        out->setAddress(v4);
    } else {
        out->setAddress(bytes);
    }
    return true;
}

bool ReachedFromLoopback(const QHostAddress &address)
{
    // An IPv6 socket may also take IPv4 connections, and QHostAddress's == does not match a mapped
    // address with its plain form.
    static const QHostAddress mappedLoopback(QStringLiteral("::ffff:127.0.0.1"));
    static const QHostAddress mappedAny(QStringLiteral("::ffff:0.0.0.0"));
    return address == QHostAddress(QHostAddress::LocalHost) || address == QHostAddress(QHostAddress::AnyIPv4)
        || address == QHostAddress(QHostAddress::AnyIPv6) || address == mappedLoopback || address == mappedAny;
}

QString ProgramHoldingSocket(quint64 inode)
{
    const QByteArray wanted = "socket:[" + QByteArray::number(inode) + ']';
    const uid_t own = ::getuid();
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : processes) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        const QString folder = QStringLiteral("/proc/") + entry;
        if (QFileInfo(folder).ownerId() != own)
            continue;
        // Without System, QDir leaves out descriptors that are sockets.
        const QStringList fds = QDir(folder + QStringLiteral("/fd")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            char target[64];
            const QByteArray link = QFile::encodeName(folder + QStringLiteral("/fd/") + fd);
            // readlink adds no terminating null, so n gives the length; the longest wanted text
            // has 29 characters, and a longer target cut at 63 cannot match.
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            if (n <= 0 || QByteArray(target, int(n)) != wanted)
                continue;
            const QString exe = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
            QString name = QFileInfo(exe).fileName();
            // The kernel adds these 10 characters once the running program's file has been removed
            // or replaced.
            if (name.endsWith(QLatin1String(" (deleted)")))
                name.chop(10);
            return name;
        }
    }
    return QString();
}

} // namespace

QList<ListeningSocket> ParseListeningSockets(const QByteArray &table)
{
    QList<ListeningSocket> out;
    for (const QByteArray &line : table.split('\n')) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The size test comes first, as it guards the indexes up to 9; the heading line fails on
        // its missing colon.
        if (fields.size() < 10 || !fields.at(0).endsWith(':') || fields.at(3) != kListenState)
            continue;
        const QList<QByteArray> local = fields.at(1).split(':');
        if (local.size() != 2)
            continue;
        ListeningSocket socket;
        bool portOk = false, uidOk = false, inodeOk = false;
        // The port is hexadecimal, so "2648" gives 9800; uid and inode are decimal.
        socket.port = quint16(local.at(1).toUInt(&portOk, 16));
        socket.uid = fields.at(7).toUInt(&uidOk);
        socket.inode = fields.at(9).toULongLong(&inodeOk);
        if (!portOk || !uidOk || !inodeOk || !ReadAddress(local.at(0), &socket.address))
            continue;
        out.append(socket);
    }
    return out;
}

BackupPortHolder JudgeBackupPortHolder(const QList<ListeningSocket> &sockets, quint16 port, uint ownUid,
                                       const QString &backupProgramName,
                                       const std::function<QString(quint64 inode)> &programOf)
{
    BackupPortHolder verdict = BackupPortHolder::None;
    for (const ListeningSocket &socket : sockets) {
        if (socket.port != port || !ReachedFromLoopback(socket.address))
            continue;
        // One foreign holder settles it, whatever the other sockets are. The owner is compared
        // first, so the costly walk through /proc runs only for this user's sockets.
        if (socket.uid != ownUid || !programOf || programOf(socket.inode) != backupProgramName)
            return BackupPortHolder::Other;
        // The loop goes on, since a later socket may still be another program's.
        verdict = BackupPortHolder::BackupProgram;
    }
    return verdict;
}

BackupPortHolder FindBackupPortHolder(quint16 port, const QString &backupProgramName)
{
    QByteArray tables;
    bool read = false;
    for (const char *name : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(name));
        // The files report no size: read to the end.
        if (f.open(QIODevice::ReadOnly)) {
            // The added newline keeps the two tables' lines apart; one readable table is enough
            // for a verdict.
            tables += f.readAll() + '\n';
            read = true;
        }
    }
    if (!read)
        return BackupPortHolder::Unknown;
    return JudgeBackupPortHolder(ParseListeningSockets(tables), port, ::getuid(), backupProgramName,
                                 &ProgramHoldingSocket);
}

#ifndef BACKUPPORTHOLDER_H
#define BACKUPPORTHOLDER_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

// Who holds the backup program's loopback port before a new backup program
// is started there: only a backup program of this user may be asked to quit
// (another user's, or any other program, is left alone and the user told).
// The answer comes from the system's socket tables (/proc/net/tcp and
// /proc/net/tcp6: the listening socket's owner and inode) and from this
// user's processes' descriptors; nothing is sent to the port to find out.

struct ListeningSocket
{
    QHostAddress address;
    quint16 port = 0;
    uint uid = 0;
    quint64 inode = 0;
};

enum class BackupPortHolder
{
    None,          // nothing listens where a connection to 127.0.0.1 goes
    BackupProgram, // this user's backup program, and only that
    Other,         // another user's socket or another program
    Unknown        // the socket tables could not be read
};

// The listening sockets of one table's text (either file: the address form
// tells IPv4 from IPv6). Lines that do not read are left out. Addresses are
// in this machine's byte order, as the kernel writes them.
QList<ListeningSocket> ParseListeningSockets(const QByteArray &table);

// Judges the sockets that a connection to 127.0.0.1:port reaches (bound to
// 127.0.0.1 or to any address, in either family). programOf gives the file
// name of the program of this user's process that holds a socket inode
// (empty when none of this user's processes does).
BackupPortHolder JudgeBackupPortHolder(const QList<ListeningSocket> &sockets, quint16 port, uint ownUid,
                                       const QString &backupProgramName,
                                       const std::function<QString(quint64 inode)> &programOf);

// The same from this machine's tables and this user's processes.
BackupPortHolder FindBackupPortHolder(quint16 port, const QString &backupProgramName);

#endif

// What the kernel says of a process now. QProcess learns of a child's start and end only when the event loop
// runs, so a test that has not run it since (it waited on another process, a file or a socket) reads this.
#ifndef TESTS_PROCESSSTATE_H
#define TESTS_PROCESSSTATE_H

#include <QByteArray>
#include <QFile>
#include <QString>

// The state letter of /proc/<pid>/stat; 0 when there is no such process.
inline char ProcessState(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const int close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() ? stat.at(close + 2) : 0;
}

// Ended (or never there): no process, or one that only waits to be reaped.
inline bool Gone(qint64 pid)
{
    const char state = ProcessState(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

#endif

// Everything a test's code writes to stderr (the program's debug output).
#ifndef CAPTURESTDERR_H
#define CAPTURESTDERR_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Everything written to stderr (the debug output) while f runs.
template <typename F>
QByteArray CaptureStderr(F f)
{
    std::fflush(stderr);
    char path[] = "/tmp/tst_mainwindow_err_XXXXXX";
    const int fd = mkstemp(path);
    const int saved = dup(2);
    dup2(fd, 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    const QByteArray text = file.readAll();
    close(fd);
    unlink(path);
    return text;
}

#endif

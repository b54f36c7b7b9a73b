#ifndef STOREDFILES_H
#define STOREDFILES_H

#include "data/storedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

// What the store tests read and write of files, and what the stores tell.

inline QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file's whole text, its folder made where there is none.
inline bool Write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every notice and warning the stores give, in order, while it lives.
struct Told
{
    QStringList lines;
    StoredFileNotice notice;
    StoredFileWarning warning;

    Told()
    {
        notice = SetStoredFileNotice([this](const std::string &path, const std::string &aside) {
            lines << QStringLiteral("set aside %1 as %2").arg(QString::fromStdString(path), QString::fromStdString(aside));
        });
        warning = SetStoredFileWarning([this](const std::string &key, const std::string &path) {
            lines << QString::fromStdString(key) + QLatin1Char(' ') + QString::fromStdString(path);
        });
    }
    ~Told()
    {
        SetStoredFileNotice(notice);
        SetStoredFileWarning(warning);
    }
};

#endif

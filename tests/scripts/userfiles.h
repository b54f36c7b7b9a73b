// Files of a run folder as a test lays them out and reads them back, and the programs it runs over them.
#ifndef TESTS_SCRIPTS_USERFILES_H
#define TESTS_SCRIPTS_USERFILES_H

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QString>
#include <QStringList>

namespace UserFiles {

inline QString Dist()
{
    return QStringLiteral(ORV3_SOURCE_DIR "/dist");
}

// The bytes of a file; a null array when there is none.
inline QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// As the program saves a store: owner-only, through a file beside it.
inline bool Write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return f.commit();
}

// The default user files of the source tree, by their names under User/.
inline QStringList DefaultUserFiles()
{
    QStringList names;
    const QDir user(Dist() + QStringLiteral("/User"));
    QDirIterator it(user.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << user.relativeFilePath(it.next());
    names.sort();
    return names;
}

// Runs a program to its end; its exit code, or -1 when it did not start or end, with what it printed.
inline int Run(const QString &program, const QStringList &args, QByteArray *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        *output = p.readAll() + "\n(did not start or end: " + p.errorString().toUtf8() + ")";
        return -1;
    }
    *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace UserFiles

#endif

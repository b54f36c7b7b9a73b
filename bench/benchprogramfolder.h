// The run folder of a benchmark that starts the real program: the program and the backup program copied (the
// program finds its folders from where it lies), the adapters and resources of the build's run folder linked.
#ifndef BENCHPROGRAMFOLDER_H
#define BENCHPROGRAMFOLDER_H

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

// run: the build's run folder; program: the program file to copy. False (told on the error output) on failure.
inline bool LayOutProgramFolder(const QString &root, const QString &run, const QString &program)
{
    const QString bin = root + QStringLiteral("/bin");
    QDir().mkpath(bin);
    QDir().mkpath(root + QStringLiteral("/Language"));
    if (!QFile::copy(program, bin + QStringLiteral("/ORV3"))
        || !QFile::copy(run + QStringLiteral("/bin/Archiver3"), bin + QStringLiteral("/Archiver3"))
        || !QFile::link(run + QStringLiteral("/bin/SDK"), bin + QStringLiteral("/SDK"))
        || !QFile::link(run + QStringLiteral("/Resources"), root + QStringLiteral("/Resources"))
        || !QFile::copy(run + QStringLiteral("/Language/English.ini"),
                        root + QStringLiteral("/Language/English.ini"))) {
        std::fprintf(stderr, "cannot lay out a run folder from %s\n", qPrintable(run));
        return false;
    }
    return true;
}

#endif

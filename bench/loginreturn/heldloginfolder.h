// A program folder for the bench's devices whose login never returns: the run folder's program folder with the
// hub tests' scriptable adapter listed beside the real ones, every login it is asked for held for good.
#ifndef HELDLOGINFOLDER_H
#define HELDLOGINFOLDER_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace HeldLoginFolder {

constexpr const char *kFolderVariable = "BENCH_LOGINRETURN_FOLDER";

// The folder made by Enter (empty when this process was not started in one).
inline QString Folder()
{
    return qEnvironmentVariable(kFolderVariable);
}

// The journal the adapter keeps of the logins it was asked for, one "login ..." line each.
inline QString JournalPath()
{
    return Folder() + QStringLiteral("/fake-journal.txt");
}

// Logins the adapter was asked for so far.
inline int LoginsAsked()
{
    QFile f(JournalPath());
    if (Folder().isEmpty() || !f.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        n += line.startsWith("login ");
    return n;
}

// Fills bin with symbolic links to the entries of runBin (the build's run folder's program folder) but its adapters'
// folder, and makes bin/SDK: links to each of runBin's adapters, the scriptable adapter fakeAdapter as factory
// `factory` beside them, and the list that names them all. False (told on the error output) on failure.
inline bool LayOutAdapters(const QString &runBin, const QString &bin, const char *fakeAdapter, int factory,
                           bool linkProgramFolder)
{
    bool ok = QDir().mkpath(bin + QStringLiteral("/SDK/Held"));
    if (linkProgramFolder)
        for (const QFileInfo &fi : QDir(runBin).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (fi.fileName() != QLatin1String("SDK"))
                ok = QFile::link(fi.filePath(), bin + QLatin1Char('/') + fi.fileName()) && ok;
    for (const QFileInfo &fi :
         QDir(runBin + QStringLiteral("/SDK")).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (fi.fileName() != QLatin1String("SDKInfo.xml"))
            ok = QFile::link(fi.filePath(), bin + QStringLiteral("/SDK/") + fi.fileName()) && ok;
    ok = QFile::link(QString::fromLocal8Bit(fakeAdapter), bin + QStringLiteral("/SDK/Held/libHeld.so")) && ok;
    QFile runList(runBin + QStringLiteral("/SDK/SDKInfo.xml"));
    ok = runList.open(QIODevice::ReadOnly) && ok;
    QString list = QString::fromUtf8(runList.readAll());
    const QRegularExpressionMatch total = QRegularExpression(QStringLiteral("<Total Number=\"(\\d+)\">")).match(list);
    const int end = list.indexOf(QStringLiteral("</Total>"));
    if (!ok || !total.hasMatch() || end < total.capturedEnd()) {
        std::fprintf(stderr, "cannot make the program folder %s\n", qPrintable(bin));
        return false;
    }
    list.insert(end, QStringLiteral("    <NetSDKName path=\"Held/libHeld.so\" fac=\"%1\" Dirpath=\"Held\" Info=\"Held\" "
                                    "decode=\"0\" />\n    ")
                         .arg(factory));
    list.replace(total.capturedStart(1), total.capturedLength(1), QString::number(total.captured(1).toInt() + 1));
    QFile ownList(bin + QStringLiteral("/SDK/SDKInfo.xml"));
    if (!ownList.open(QIODevice::WriteOnly) || ownList.write(list.toUtf8()) < 0 || !ownList.flush()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(ownList.fileName()));
        return false;
    }
    return true;
}

// Makes the folder (the program folder laid out by LayOutAdapters) and starts this program again there with the
// adapter's script (every login to holdPort held); returns only on failure. The run folder must be in ORV3_RUN_DIR.
inline bool Enter(char **argv, const char *fakeAdapter, int factory, int holdPort)
{
    const QString run = qEnvironmentVariable("ORV3_RUN_DIR") + QStringLiteral("/bin");
    QByteArray pattern = qgetenv("TMPDIR");
    if (pattern.isEmpty())
        pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/bench_loginreturn.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return false;
    }
    const QString folder = QString::fromLocal8Bit(pattern);
    const QString bin = folder + QStringLiteral("/bin");
    if (!LayOutAdapters(run, bin, fakeAdapter, factory, true))
        return false;
    qputenv(kFolderVariable, pattern);
    qputenv("FAKEHUB_SCRIPT", "login-hold-port=" + QByteArray::number(holdPort));
    qputenv("FAKEHUB_JOURNAL", JournalPath().toLocal8Bit());
    if (chdir(bin.toLocal8Bit().constData()) != 0) {
        std::perror("chdir");
        return false;
    }
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return false;
}

// Removes the folder (its links, not what they lead to).
inline void Remove()
{
    if (!Folder().isEmpty())
        QDir(Folder()).removeRecursively();
}

} // namespace HeldLoginFolder

#endif

/*
 * Gets a file's four-part version from the build's own version text when the path resolves to the
 * running program, otherwise from a folder's table. GetFileProductVersion chooses the source and
 * the folders, LookUpTable finds the entry and ParseVersion packs it. Nothing is cached, so each
 * lookup reads the table again. The caller's result is written only on success.
 */
#include "fileversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool ParseVersion(const QString &text, FileProductVersion *out)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint v = parts[i].trimmed().toUInt(&ok);
        if (!ok || v > 0xFFFF)
            return false;
        n[i] = v;
    }
    out->versionMS = (n[0] << 16) | n[1];
    out->versionLS = (n[2] << 16) | n[3];
    return true;
}

// The entry for name in the folder's table.
bool LookUpTable(const QString &folder, const QString &name, FileProductVersion *out)
{
    QFile table(QDir(folder).filePath(FileVersionTableName()));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // A small table: anything longer is not ours.
    const QByteArray data = table.read(64 * 1024);
    for (const QByteArray &raw : data.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        // The first entry of that name decides, even when its version does not parse; later
        // duplicates are not reached.
        if (line.left(eq).trimmed() == name)
            return ParseVersion(line.mid(eq + 1), out);
    }
    return false;
}

bool IsRunningProgram(const QString &file)
{
    if (!QCoreApplication::instance())
        return false;
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString other = QFileInfo(QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'))).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so without the first test two
    // unresolved paths would match.
    return !self.isEmpty() && self == other;
}

} // namespace

QString FileNameOfPath(const QString &path)
{
    // With no separator both searches give -1, and mid(0) returns the whole text.
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

FileProductVersion ProgramProductVersion()
{
    FileProductVersion v;
    ParseVersion(QStringLiteral(ORV3_PRODUCT_VERSION), &v);
    return v;
}

bool GetFileProductVersion(const QString &file, FileProductVersion *out, const QStringList &searchFolders)
{
    if (file.isEmpty() || !out)
        return false;
    if (IsRunningProgram(file)) {
        *out = ProgramProductVersion();
        return true;
    }
    const QString name = FileNameOfPath(file);
    if (name.isEmpty())
        return false;
    // A shorter name means a separator was cut off; searchFolders is then ignored.
    if (name.size() != file.size()) {
        // A path: the table of its own folder.
        const QString folder = QString(file.left(file.size() - name.size())).replace(QLatin1Char('\\'), QLatin1Char('/'));
        return LookUpTable(folder, name, out);
    }
    QStringList folders = searchFolders;
    if (folders.isEmpty()) {
        if (QCoreApplication::instance())
            folders << QCoreApplication::applicationDirPath();
        folders << QDir::currentPath();
    }
    // A missing table or malformed entry in one folder does not end the search.
    for (const QString &folder : folders)
        if (LookUpTable(folder, name, out))
            return true;
    return false;
}

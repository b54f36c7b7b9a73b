#include "keptchanges.h"

#include "debugout.h"
#include "storedfile.h"
#include "core/replacedowner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kUserFolder[] = "User";

QString Hash(const QString &text, int length)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(length));
}

// The "User" folder the target lies under (empty when none), and the
// target's path inside it (the whole path when there is no such folder).
void Place(const QString &target, QString *userRoot, QString *inside)
{
    const QString path = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    QDir dir = QFileInfo(path).dir();
    for (;;) {
        if (dir.dirName() == QLatin1String(kUserFolder)) {
            *userRoot = dir.absolutePath();
            *inside = dir.relativeFilePath(path);
            return;
        }
        if (!dir.cdUp())
            break;
    }
    userRoot->clear();
    *inside = path;
}

QString StateHome()
{
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return QString();
    return QDir::cleanPath(home + QStringLiteral("/.local/state"));
}

// Each missing folder from the state home down made owner-only; the
// program's own folders made so when they are not.
bool MakeFolder(const QString &folder)
{
    const QString state = StateHome();
    if (folder.isEmpty() || state.isEmpty())
        return false;
    QStringList missing;
    for (QString at = folder; !QFileInfo(at).isDir(); at = QFileInfo(at).absolutePath()) {
        if (at.size() <= 1 || at == QFileInfo(at).absolutePath())
            return false;
        missing.prepend(at);
    }
    for (const QString &at : missing) {
        if (::mkdir(QFile::encodeName(at).constData(), 0700) != 0 && !QFileInfo(at).isDir())
            return false;
    }
    // The program's part of the state home: ORV3 and the installation's folder.
    for (const QString &own : {QFileInfo(folder).absolutePath(), folder}) {
        struct stat st;
        const QByteArray name = QFile::encodeName(own);
        if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 07777) != 0700)
            ::chmod(name.constData(), 0700);
    }
    return true;
}

// This copy of the program's mark in the names of what it keeps: two
// copies closing at once on one refusing disk each keep their own, neither
// replaces the other's. The same copy keeping again replaces its own.
QString CopyMark()
{
    // The time of the first keep, then the process: unique among copies
    // (a process forked from this one is another copy).
    static const qint64 since = QDateTime::currentMSecsSinceEpoch();
    return QStringLiteral("%1-%2").arg(since, 13, 10, QLatin1Char('0')).arg(::getpid());
}

// The kept file of the target's change, by this copy (the name a keep
// writes), or by the copy whose mark is given.
QString EntryPath(const QString &target, QString *inside = nullptr, const QString &copy = CopyMark())
{
    QString userRoot;
    QString relative;
    Place(target, &userRoot, &relative);
    if (inside)
        *inside = relative;
    const QString folder = KeptChanges::FolderFor(target);
    if (folder.isEmpty())
        return QString();
    const QString name = Hash(relative, 16);
    return folder + QLatin1Char('/') + (copy.isEmpty() ? name : name + QLatin1Char('.') + copy)
           + QStringLiteral(".kept");
}

// The copy's mark in a kept file's name (empty for one kept before copies
// marked theirs).
QString CopyOf(const QString &entry)
{
    const QString name = QFileInfo(entry).completeBaseName();
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool OwnKeptFile(const QString &path);

// Every kept file of the target's change whose ".for" names it, the oldest
// keep first (the copies' marks start with their start's time).

QStringList Entries(const QString &target)
{
    QString inside;
    const QString own = EntryPath(target, &inside);
    if (own.isEmpty())
        return {};
    const QString prefix = Hash(inside, 16);
    QStringList found;
    const QFileInfoList files = QDir(QFileInfo(own).absolutePath())
                                    .entryInfoList({prefix + QStringLiteral(".kept"), prefix + QStringLiteral(".*.kept")},
                                                   QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &file : files) {
        QString meant = file.absoluteFilePath();
        meant.chop(int(sizeof ".kept") - 1);
        // Only what the running user kept himself, where no one else may write.
        if (!OwnKeptFile(file.absoluteFilePath()) || !OwnKeptFile(meant + QStringLiteral(".for"))) {
            OutputDebugText(
                QStringLiteral("ORV3.0----a kept change not the user's own is not read: %1").arg(file.absoluteFilePath()));
            continue;
        }
        QFile named(meant + QStringLiteral(".for"));
        if (!named.open(QIODevice::ReadOnly) || named.read(64 * 1024) != inside.toUtf8())
            continue;
        // One kept before copies marked theirs is the oldest.
        if (CopyOf(file.absoluteFilePath()).isEmpty())
            found.prepend(file.absoluteFilePath());
        else
            found << file.absoluteFilePath();
    }
    return found;
}

// The name of the file a kept change is meant for, inside its installation's User folder.
QString ForPath(const QString &entry)
{
    QString path = entry;
    path.chop(int(sizeof ".kept") - 1);
    return path + QStringLiteral(".for");
}

QString LostMarkBeside(const QString &target)
{
    return target + QStringLiteral(".unsaved");
}

QString LostMarkKept(const QString &target)
{
    // One mark for every copy: it holds nothing, and the next start of any copy tells it.
    QString entry = EntryPath(target, nullptr, QString());
    if (entry.isEmpty())
        return entry;
    entry.chop(int(sizeof ".kept") - 1);
    return entry + QStringLiteral(".lost");
}

// The bytes whole under the path or not at all: a temporary file beside it (owner-only from its making), synced,
// renamed over it.
bool WriteWhole(const QString &path, const QByteArray &bytes)
{
    QByteArray name = QFile::encodeName(path) + ".tmp-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    for (qint64 done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(name.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(name.constData());
    return ok;
}

// An empty file: a name and an inode, which a disk out of blocks still has.
bool MakeEmpty(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // A mark beside a user's file is his, as the file is.
    TakeFolderOwner(fd, name.toStdString());
    ::close(fd);
    MakeOwnerOnly(name.toStdString());
    return true;
}

// Whether the path (a folder, or the file when file is set) is the running
// user's own and no one else may write it: a link counts only when it is his,
// and what it leads to is judged the same.
bool OwnAndClosed(const QByteArray &path, bool file)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid())
        || ::stat(path.constData(), &st) != 0)
        return false;
    return st.st_uid == ::geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH))
           && (file ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode));
}

// Whether a kept file may be read: it and every folder from the state home
// down to it are the running user's alone. A state home in a folder another
// user owns or links (root started with an ordinary user's environment)
// would hand that user's planted change to the running user's store.
bool OwnKeptFile(const QString &path)
{
    const QString state = StateHome();
    if (state.isEmpty() || !path.startsWith(state + QLatin1Char('/')))
        return false;
    const QStringList parts = path.mid(state.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at = state;
    if (parts.isEmpty() || !OwnAndClosed(QFile::encodeName(at), false))
        return false;
    for (int i = 0; i < parts.size(); ++i) {
        if (parts.at(i) == QLatin1String(".."))
            return false;
        at += QLatin1Char('/') + parts.at(i);
        if (!OwnAndClosed(QFile::encodeName(at), i == parts.size() - 1))
            return false;
    }
    return true;
}

} // namespace

namespace KeptChanges {

QString FolderFor(const QString &target)
{
    const QString state = StateHome();
    if (state.isEmpty())
        return QString();
    QString userRoot;
    QString inside;
    Place(target, &userRoot, &inside);
    // The installation: the folder beside the program folder that holds User (the target's own folder without one).
    const QString install = userRoot.isEmpty() ? QFileInfo(inside).absolutePath() : QFileInfo(userRoot).absolutePath();
    const QString canonical = QFileInfo(install).canonicalFilePath();
    const QString named = canonical.isEmpty() ? install : canonical;
    QString readable = QFileInfo(named).fileName();
    readable.replace(QRegExp(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (readable.isEmpty() || readable.startsWith(QLatin1Char('.')))
        readable.prepend(QStringLiteral("install"));
    return state + QStringLiteral("/ORV3/") + readable.left(40) + QLatin1Char('-') + Hash(named, 12);
}

bool Keep(const QString &target, const QByteArray &bytes)
{
    QString inside;
    const QString entry = EntryPath(target, &inside);
    bool kept = false;
    if (!entry.isEmpty() && MakeFolder(QFileInfo(entry).absolutePath())) {
        // The bytes as the store's file would hold them, so that its own reader reads them; the name of the file
        // they are meant for beside them, written first: bytes without it are not a kept change.
        kept = WriteWhole(ForPath(entry), inside.toUtf8()) && WriteWhole(entry, bytes);
    }
    OutputDebugText(kept ? QStringLiteral("ORV3.0----change to %1 kept in %2").arg(target, entry)
                         : QStringLiteral("ORV3.0----change to %1 could not be kept (%2)")
                               .arg(target, entry.isEmpty() ? QStringLiteral("no home") : entry));
    return kept;
}

QString KeptFile(const QString &target)
{
    return Entries(target).value(0);
}

QStringList KeptFiles(const QString &target)
{
    return Entries(target);
}

QString KeptFileBy(const QString &target, const QString &sameCopyAs)
{
    const QString entry = EntryPath(target, nullptr, CopyOf(sameCopyAs));
    return Entries(target).contains(entry) ? entry : QString();
}

void DropFile(const QString &entry)
{
    if (entry.isEmpty())
        return;
    for (const QString &file : {entry, ForPath(entry)}) {
        if (QFileInfo::exists(file) && !QFile::remove(file))
            OutputDebugText(QStringLiteral("ORV3.0----a kept change could not be removed: %1").arg(file));
    }
}

bool Read(const QString &target, QByteArray *bytes)
{
    const QString entry = KeptFile(target);
    if (entry.isEmpty())
        return false;
    QFile file(entry);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (bytes)
        *bytes = file.readAll();
    return true;
}

bool Has(const QString &target)
{
    return !KeptFile(target).isEmpty();
}

void DropOwn(const QString &target)
{
    DropFile(EntryPath(target));
}

void Drop(const QString &target)
{
    // The change read (the oldest kept), and this copy's own.
    const QString read = KeptFile(target);
    DropFile(read);
    const QString own = EntryPath(target);
    if (own != read)
        DropFile(own);
}

bool MarkLost(const QString &target)
{
    if (MakeEmpty(LostMarkBeside(target)))
        return true;
    const QString kept = LostMarkKept(target);
    return !kept.isEmpty() && MakeFolder(QFileInfo(kept).absolutePath()) && MakeEmpty(kept);
}

bool IsLost(const QString &target)
{
    const QString kept = LostMarkKept(target);
    return QFileInfo::exists(LostMarkBeside(target)) || (!kept.isEmpty() && OwnKeptFile(kept));
}

bool TakeLost(const QString &target)
{
    bool lost = false;
    const QString kept = LostMarkKept(target);
    for (const QString &mark : {LostMarkBeside(target), kept}) {
        if (!mark.isEmpty() && QFileInfo::exists(mark) && (mark != kept || OwnKeptFile(mark))) {
            lost = true;
            QFile::remove(mark);
        }
    }
    return lost;
}

bool KeepOrMarkLost(const QString &target, const QByteArray &bytes)
{
    if (Keep(target, bytes))
        return true;
    if (!MarkLost(target))
        OutputDebugText(QStringLiteral("ORV3.0----the loss of a change to %1 could not be noted either").arg(target));
    return false;
}

} // namespace KeptChanges

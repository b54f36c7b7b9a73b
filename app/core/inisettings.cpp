#include "inisettings.h"

#include "inifilecheck.h"
#include "inifilereplace.h"
#include "inifiletext.h"
#include "savelinks.h"
#include "saverefusal.h"
#include "storemark.h"
#include "replacedowner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSysInfo>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The keys of the file's decoded text, parsed by QSettings itself so that
// they are the keys and values the INI format gives. QSettings parses only
// files: the text is handed to it as a file that lives in memory alone
// (never on a disk or in a temporary folder, which may be missing), under
// its descriptor's /proc name. QSettings remembers what it parsed of a
// name, and the numbers of closed descriptors come back: every text gets
// a modification time of its own, so that none is taken for an earlier one.
bool ParseDecodedText(const QByteArray &text, QSettings::SettingsMap &map)
{
    const int fd = ::memfd_create("ini-text", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    static std::atomic<long long> texts{0};
    const long long stamp = ++texts;
    const struct timespec times[2] = {{time_t(stamp), 0}, {time_t(stamp), 0}};
    const bool written = IniWriteAll(fd, text) && ::futimens(fd, times) == 0;
    if (written) {
        QSettings parsed(QStringLiteral("/proc/self/fd/%1").arg(fd), QSettings::IniFormat);
        UseIniText(parsed);
        for (const QString &key : parsed.allKeys()) {
            if (!key.isEmpty()) // a line "=x" holds no key QSettings can look up
                map.insert(key, parsed.value(key));
        }
    }
    ::close(fd);
    return written;
}

// The text QSettings is given of a file's bytes: its one text, each quote
// that meets its line's end as the character it is. *served tells whether
// that differs from the bytes QSettings would parse itself.
QByteArray ServedText(const QByteArray &bytes, bool *served)
{
    const IniText read = ReadIniText(bytes);
    const QByteArray text = read.text.toUtf8();
    const QByteArray lines = IniTextLineByLine(text);
    *served = read.decoded || lines != text;
    return lines;
}

// Whether QSettings' INI text holds every key it was to write. QSaveFile,
// through which QSettings writes, reports no error when the disk takes only
// part of a write (a file system that fills, a size limit) and renames the
// cut file into place all the same. A write cut short loses the end of its
// line: the text then ends in no line end, or what was written after it
// reads as part of that line and a key is missing. A key QSettings reads
// back under another name (IniKeyKeepsItsName) is not looked for.
bool HoldsEveryKey(const QByteArray &text, const QSettings::SettingsMap &keys)
{
    if (!text.isEmpty() && !text.endsWith('\n'))
        return false;
    const QSettings::SettingsMap read = ReadIniValues(text);
    for (auto key = keys.constBegin(); key != keys.constEnd(); ++key) {
        if (IniKeyKeepsItsName(key.key()) && !read.contains(key.key()))
            return false;
    }
    return true;
}

// The keys as QSettings' own INI writer writes them over the file at the
// path: in the file's order of sections (a scratch copy of its text beside
// it, named as an interrupted save's temporary file is, so that a start
// cleans it up, holds what QSettings takes that order from), every key of
// `keys` set and every other removed. False when no scratch copy could be
// written, *error then the errno of the step that failed (ENOSPC for a text
// the disk took only part of).
bool IniAsQSettingsWrites(const QString &path, const QByteArray &current, const QSettings::SettingsMap &keys,
                          QByteArray *out, int *error)
{
    bool servedDiffers = false;
    QTemporaryFile scratch(path + QStringLiteral(".tmp-XXXXXX"));
    const QByteArray served = ServedText(current, &servedDiffers);
    // Read before the scratch copy's own clean-up can change it.
    const auto failed = [error](int fallback) {
        *error = errno ? errno : fallback;
        return false;
    };
    errno = 0;
    if (!scratch.open() || scratch.write(served) != served.size() || !scratch.flush())
        return failed(EIO);
    // QSettings remembers what it parsed of a name by its time: every text
    // has one of its own, so that none is taken for an earlier one.
    static std::atomic<qint64> texts{0};
    scratch.setFileTime(QDateTime::fromSecsSinceEpoch(++texts), QFileDevice::FileModificationTime);
    scratch.close();
    {
        QSettings settings(scratch.fileName(), QSettings::IniFormat);
        UseIniText(settings);
        for (const QString &key : settings.allKeys()) {
            if (!keys.contains(key))
                settings.remove(key);
        }
        for (auto key = keys.constBegin(); key != keys.constEnd(); ++key)
            settings.setValue(key.key(), key.value());
        if (keys.isEmpty())
            settings.clear();
        errno = 0;
        settings.sync();
        if (settings.status() == QSettings::AccessError)
            return failed(EIO);
    }
    QFile written(scratch.fileName());
    errno = 0;
    if (!written.open(QIODevice::ReadOnly))
        return failed(EIO);
    *out = written.readAll();
    if (HoldsEveryKey(*out, keys))
        return true;
    *error = ENOSPC; // QSettings' write was cut short: the disk took only part of it
    return false;
}

// The text the program's INI stores are given for the keys: QSettings' own
// INI writer's, marked as the program's (platform::kIniStoreMark, their
// first line). An old file whose keys the save leaves as they were is
// written back as it was: it is marked at its first changed write.
bool MarkedText(const QString &path, const QByteArray &current, const QSettings::SettingsMap &keys, QByteArray *out,
                int *error)
{
    QByteArray text;
    if (!IniAsQSettingsWrites(path, current, keys, &text, error))
        return false;
    *out = platform::kIniStoreMark + QByteArrayLiteral("\n") + text;
    QByteArray before;
    if (!current.isEmpty() && !platform::HasStoreMark(current)
        && IniAsQSettingsWrites(path, current, ReadIniValues(current), &before, error) && before == text)
        *out = current;
    return true;
}

// A key as QSettings takes it: no '/' at either end, none doubled.
QString NormalizedKey(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// The bytes of the file; *readable is false when it is there but cannot be
// read. Empty for a missing file.
QByteArray ReadFileBytes(const QString &path, bool *readable)
{
    QFile file(path);
    *readable = true;
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        *readable = false;
        return QByteArray();
    }
    return file.readAll();
}

// One file of a save under way: other programs kept out by its lock (as
// QSettings' own saves do), its new text written and checked beside it.
struct IniWrite
{
    QString path;
    bool existed = false;
    QByteArray before;
    qint64 beforeMs = 0; // the old file's modification time
    QSettings::SettingsMap keys;
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<CIniFileReplacement> file; // null: the file already holds the text
    int error = 0; // why the save was refused (an errno, kMadeReadOnlyError)
};

// How old a lock whose holder cannot be looked at must be before it is
// taken for one left behind (QLockFile's own time).
const int kUncheckedLockStaleMs = 30000;

// Whether the lock names a process of this machine, which QLockFile can
// look at to tell whether it still holds it.
bool HolderCanBeChecked(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host;
    QString app;
    return lock.getLockInfo(&pid, &host, &app) && (host.isEmpty() || host == QSysInfo::machineHostName());
}

// When the process started, in clock ticks after the boot (the 22nd field
// of /proc/<pid>/stat); empty when it cannot be read. With the boot's id it
// tells a process from a later one given the same id: a container's restart
// hands the same ids out again, to the same program.
QByteArray ProcessStart(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray text = stat.read(4096);
    // The program's name, in parentheses, may hold spaces and parentheses.
    const int nameEnd = text.lastIndexOf(')');
    const QList<QByteArray> fields = nameEnd < 0 ? QList<QByteArray>() : text.mid(nameEnd + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

// A lock this program took names, after QLockFile's lines (the process, its
// program, the machine, its id, the boot's id), when its process started.
const int kLockStartLine = 5;

void NoteLockStart(const QString &lockPath)
{
    const QByteArray start = ProcessStart(QCoreApplication::applicationPid());
    QFile lock(lockPath);
    if (!start.isEmpty() && lock.open(QIODevice::WriteOnly | QIODevice::Append))
        lock.write(start + '\n');
}

// Whether the lock names a process of this machine and boot that is now
// another one under the same id (started at another time): its holder was
// killed and the id given again, to a program QLockFile takes for the holder.
bool HolderReplaced(const QString &lockPath)
{
    QFile lock(lockPath);
    if (!lock.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = lock.read(4096).split('\n');
    if (lines.size() <= kLockStartLine || lines.at(kLockStartLine).isEmpty()
        || lines.at(3) != QSysInfo::machineUniqueId() || lines.at(4) != QSysInfo::bootUniqueId())
        return false;
    const QByteArray now = ProcessStart(lines.at(0).toLongLong());
    return !now.isEmpty() && now != lines.at(kLockStartLine);
}

bool OnReadOnlyFileSystem(const QString &path)
{
    struct statvfs fs;
    return ::statvfs(QFile::encodeName(path).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY);
}

bool Lock(IniWrite *w)
{
    const QString lockPath = w->path + QStringLiteral(".lock");
    w->lock.reset(new QLockFile(lockPath));
    // Another program in the middle of its own save fails this one (told
    // as such), never waited for. Its lock is taken over only once the
    // process it names is gone, never for its age: a program may hold it
    // longer than QLockFile's 30 s. A lock naming no process this machine
    // can look at (written on another machine, or cut short) is still
    // taken for one left behind after those 30 s, else it would refuse
    // every save for good.
    w->lock->setStaleLockTime(0);
    errno = 0;
    if (w->lock->tryLock(0)) {
        NoteLockStart(lockPath);
        return true;
    }
    int error = errno;
    if (w->lock->error() == QLockFile::LockFailedError && !HolderCanBeChecked(*w->lock)) {
        w->lock->setStaleLockTime(kUncheckedLockStaleMs);
        errno = 0;
        if (w->lock->tryLock(0)) {
            NoteLockStart(lockPath);
            return true;
        }
        error = errno;
    }
    // A holder killed whose process id is now another process's: its lock is
    // left behind all the same (and removed only where no process still holds
    // it through the system).
    if (w->lock->error() == QLockFile::LockFailedError && HolderReplaced(lockPath) && w->lock->removeStaleLockFile()) {
        errno = 0;
        if (w->lock->tryLock(0)) {
            NoteLockStart(lockPath);
            return true;
        }
        error = errno;
    }
    if (w->lock->error() != QLockFile::LockFailedError)
        w->error = error ? error : EIO;
    else if (OnReadOnlyFileSystem(lockPath))
        w->error = EROFS; // a lock left behind that a read-only disk keeps: the disk is what refuses
    else
        w->error = EWOULDBLOCK;
    return false;
}

// Reads the file, applies the changes to what it holds now and writes the
// text beside it. Where it fails, w->error says why.
template <typename ApplyChanges>
bool Prepare(IniWrite *w, const ApplyChanges &apply)
{
    const QFileInfo info(w->path);
    w->existed = info.exists();
    // A file read-only for the user is left as it is (root too, who may
    // open any file for writing; another user's file that a folder everyone
    // may write would let the rename replace), and so is a link another user
    // placed, wherever it leads (nowhere yet included).
    if (SaveLeavesFile(QFile::encodeName(w->path).toStdString())) {
        w->error = kMadeReadOnlyError;
        return false;
    }
    if (w->existed) {
        w->beforeMs = info.lastModified().toMSecsSinceEpoch();
    } else {
        errno = 0;
        if (!MakeFolders(QFile::encodeName(info.absolutePath()).toStdString())) {
            w->error = errno ? errno : EIO;
            return false;
        }
    }
    if (!Lock(w))
        return false;
    bool readable = true;
    errno = 0;
    w->before = ReadFileBytes(w->path, &readable);
    if (!readable) {
        w->error = errno ? errno : EIO;
        return false;
    }
    w->keys = ReadIniValues(w->before);
    apply(&w->keys);
    QByteArray text;
    if (!MarkedText(w->path, w->before, w->keys, &text, &w->error))
        return false;
    if (w->existed && text == w->before)
        return true;
    w->file.reset(new CIniFileReplacement(w->path));
    if (w->file->Write(text))
        return true;
    w->error = w->file->Error();
    return false;
}

// Readers that keep a file's keys by its size and time (QSettings) see a
// changed file of the same size as changed: its time moves on by at least
// a millisecond.
void MarkChanged(const IniWrite &w)
{
    const QFileInfo info(w.path);
    if (!w.existed || info.size() != w.before.size() || info.lastModified().toMSecsSinceEpoch() > w.beforeMs)
        return;
    const qint64 ms = w.beforeMs + 1;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000L}};
    ::utimensat(AT_FDCWD, QFile::encodeName(w.path).constData(), times, 0);
}

// Puts a replaced file's old text back (a later file of the same save
// failed).
void Restore(const IniWrite &w)
{
    if (!w.existed) {
        QFile::remove(w.path);
        return;
    }
    CIniFileReplacement back(w.path);
    if (back.Write(w.before))
        back.Commit();
}

// Why the last save of each file that failed was refused; a file whose
// save got through is not in it.
QMutex g_errorsMutex;
QHash<QString, int> g_errors;

} // namespace

QSettings::SettingsMap ReadIniValues(const QByteArray &bytes)
{
    bool served = false;
    QSettings::SettingsMap map;
    ParseDecodedText(ServedText(bytes, &served), map);
    return map;
}

bool IniKeyKeepsItsName(const QString &key)
{
    return !key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
           && !key.contains(QLatin1String("//"));
}

CIniSettings::CIniSettings(const QString &path)
    : m_path(path)
{
    bool readable = true;
    m_keys = ReadIniValues(ReadFileBytes(path, &readable));
}

CIniSettings::CIniSettings(const QString &path, const QByteArray &bytes)
    : m_path(path)
    , m_keys(ReadIniValues(bytes))
{
}

QVariant CIniSettings::value(const QString &key, const QVariant &defaultValue) const
{
    return m_keys.value(NormalizedKey(key), defaultValue);
}

bool CIniSettings::contains(const QString &key) const
{
    return m_keys.contains(NormalizedKey(key));
}

QStringList CIniSettings::allKeys() const
{
    return m_keys.keys();
}

void CIniSettings::Apply(const Change &change, QSettings::SettingsMap *keys)
{
    if (!change.removed) {
        keys->insert(change.key, change.value);
        return;
    }
    if (change.key.isEmpty()) {
        keys->clear();
        return;
    }
    keys->remove(change.key);
    const QString below = change.key + QLatin1Char('/');
    for (auto it = keys->lowerBound(below); it != keys->end() && it.key().startsWith(below);)
        it = keys->erase(it);
}

void CIniSettings::setValue(const QString &key, const QVariant &value)
{
    const Change change{NormalizedKey(key), value, false};
    Apply(change, &m_keys);
    m_changes.append(change);
}

void CIniSettings::remove(const QString &key)
{
    const Change change{NormalizedKey(key), QVariant(), true};
    Apply(change, &m_keys);
    m_changes.append(change);
}

bool CIniSettings::Save()
{
    return SaveIniFilesTogether({this});
}

bool SaveIniFilesTogether(std::initializer_list<CIniSettings *> files)
{
    // Saves of this process one after another: each reads what the one
    // before it wrote.
    static QMutex saving;
    QMutexLocker held(&saving);
    std::vector<std::unique_ptr<IniWrite>> writes;
    std::vector<CIniSettings *> saved;
    for (CIniSettings *settings : files) {
        if (settings)
            NoteIniSaveError(settings->m_path, 0);
    }
    for (CIniSettings *settings : files) {
        if (!settings || settings->m_changes.isEmpty())
            continue;
        std::unique_ptr<IniWrite> w(new IniWrite);
        w->path = settings->m_path;
        const auto apply = [settings](QSettings::SettingsMap *keys) {
            for (const CIniSettings::Change &change : settings->m_changes)
                CIniSettings::Apply(change, keys);
        };
        // The changes stay in the object: its next save writes them once
        // the disk lets it.
        if (!Prepare(w.get(), apply)) {
            NoteIniSaveError(w->path, w->error);
            return false;
        }
        writes.push_back(std::move(w));
        saved.push_back(settings);
    }
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i]->file && !writes[i]->file->Commit()) {
            NoteIniSaveError(writes[i]->path, writes[i]->file->Error());
            for (size_t j = 0; j < i; ++j) {
                if (writes[j]->file)
                    Restore(*writes[j]);
            }
            return false;
        }
    }
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i]->file)
            MarkChanged(*writes[i]);
        saved[i]->m_keys = writes[i]->keys;
        saved[i]->m_changes.clear();
    }
    return true;
}

int IniSaveError(const QString &path)
{
    QMutexLocker locked(&g_errorsMutex);
    return g_errors.value(path, 0);
}

void NoteIniSaveError(const QString &path, int error)
{
    QMutexLocker locked(&g_errorsMutex);
    if (error)
        g_errors.insert(path, error);
    else
        g_errors.remove(path);
}

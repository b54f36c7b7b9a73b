#include "inisettings.h"

#include "inifilecheck.h"
#include "inifiletext.h"
#include "storemark.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteWhole(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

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
    const bool written = WriteWhole(fd, text) && ::futimens(fd, times) == 0;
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

bool ReadDecodedText(QIODevice &device, QSettings::SettingsMap &map)
{
    bool served = false;
    return ParseDecodedText(ServedText(device.readAll(), &served), map);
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

// Writes the bytes whole into the file a save is writing, and checks them
// there before the save may replace the old file: QSaveFile takes a write
// the disk took only part of for done (it keeps the rest buffered, or
// reports the part), and its commit renames the cut file into place. The
// bytes are flushed and read back from the file itself.
bool WriteChecked(QFileDevice &file, const QByteArray &bytes)
{
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
    const int fd = file.handle();
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size != bytes.size())
        return false;
    QByteArray back(bytes.size(), Qt::Uninitialized);
    qint64 done = 0;
    while (done < back.size()) {
        const ssize_t n = ::pread(fd, back.data() + done, size_t(back.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return back == bytes;
}

// The keys as QSettings' own INI writer writes them over the file at the
// path: in the file's order of sections (a scratch copy of its text beside
// it, named as an interrupted save's temporary file is, so that a start
// cleans it up, holds what QSettings takes that order from), every key of
// `keys` set and every other removed. False when no scratch copy could be
// written.
bool IniAsQSettingsWrites(const QString &path, const QByteArray &current, const QSettings::SettingsMap &keys,
                          QByteArray *out)
{
    bool servedDiffers = false;
    QTemporaryFile scratch(path + QStringLiteral(".tmp-XXXXXX"));
    const QByteArray served = ServedText(current, &servedDiffers);
    if (!scratch.open() || scratch.write(served) != served.size() || !scratch.flush())
        return false;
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
        settings.sync();
        if (settings.status() == QSettings::AccessError)
            return false;
    }
    QFile written(scratch.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return false;
    *out = written.readAll();
    return HoldsEveryKey(*out, keys);
}

// The program's INI stores, written by QSettings' own INI writer and
// marked as the program's (platform::kIniStoreMark, their first line). An
// old file whose keys the save leaves as they were is written back as it
// was: it is marked at its first changed write.
bool WriteMarked(QIODevice &device, const QSettings::SettingsMap &map)
{
    auto *file = qobject_cast<QFileDevice *>(&device);
    if (!file)
        return false;
    // A save writes through a temporary file to the file it names.
    const auto *save = qobject_cast<const QSaveFile *>(file);
    const QString path = save ? save->fileName() : file->fileName();
    QByteArray current;
    QFile old(path);
    if (old.open(QIODevice::ReadOnly))
        current = old.readAll();
    QByteArray text;
    if (!IniAsQSettingsWrites(path, current, map, &text))
        return false;
    QByteArray written = platform::kIniStoreMark + QByteArrayLiteral("\n") + text;
    QByteArray before;
    if (!current.isEmpty() && !platform::HasStoreMark(current)
        && IniAsQSettingsWrites(path, current, ReadIniValues(current), &before) && before == text)
        written = current;
    return WriteChecked(*file, written);
}

QSettings::Format StoreFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("ini"), ReadDecodedText, WriteMarked);
    return format;
}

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
    : QSettings(path, StoreFormat())
{
}

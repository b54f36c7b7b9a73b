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

// The keys as QSettings' own INI writer writes them over the file at the
// path: in the file's order of sections (a scratch copy of its text beside
// it, named as an interrupted save's temporary file is, so that a start
// cleans it up, holds what QSettings takes that order from), every key of
// `keys` set and every other removed. False when no scratch copy could be
// written.
bool IniAsQSettingsWrites(const QString &path, const QByteArray &current, const QSettings::SettingsMap &keys,
                          QByteArray *out)
{
    bool served = false;
    QTemporaryFile scratch(path + QStringLiteral(".tmp-XXXXXX"));
    if (!scratch.open() || scratch.write(ServedText(current, &served)) < 0 || !scratch.flush())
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
    return true;
}

// The program's INI stores, written by QSettings' own INI writer and
// marked as the program's (platform::kIniStoreMark, their first line). An
// old file whose keys the save leaves as they were is written back as it
// was: it is marked at its first changed write.
bool WriteMarked(QIODevice &device, const QSettings::SettingsMap &map)
{
    const auto *file = qobject_cast<QFileDevice *>(&device);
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
    return device.write(written) == written.size();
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

CIniSettings::CIniSettings(const QString &path)
    : QSettings(path, StoreFormat())
{
}

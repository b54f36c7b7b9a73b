#include "inisettings.h"

#include "inifilecheck.h"
#include "inifiletext.h"

#include <QFile>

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

// The reader only reads: what the QSettings after it did not write is not
// written in the reader's format either.
bool WriteNothing(QIODevice &, const QSettings::SettingsMap &)
{
    return false;
}

QSettings::Format DecodedTextFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), ReadDecodedText, WriteNothing);
    return format;
}

bool ReadsDecoded(const QString &path)
{
    QFile file(path);
    bool served = false;
    if (file.open(QIODevice::ReadOnly))
        ServedText(file.readAll(), &served);
    return served;
}

} // namespace

namespace inisettings_detail {

DecodedTextReader::DecodedTextReader(const QString &path)
{
    if (ReadsDecoded(path))
        m_reader = std::make_unique<QSettings>(path, DecodedTextFormat());
}

DecodedTextReader::~DecodedTextReader() = default;

} // namespace inisettings_detail

QSettings::SettingsMap ReadIniValues(const QByteArray &bytes)
{
    bool served = false;
    QSettings::SettingsMap map;
    ParseDecodedText(ServedText(bytes, &served), map);
    return map;
}

CIniSettings::CIniSettings(const QString &path)
    : DecodedTextReader(path)
    , QSettings(path, QSettings::IniFormat)
{
    UseIniText(*this);
}

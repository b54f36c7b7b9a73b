#include "inisettings.h"

#include "inifiletext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace {

// The keys of the file's decoded text, parsed by QSettings itself from a
// UTF-8 copy of the text (owner-only, removed at once), so that they are
// the keys and values the INI format gives.
bool ReadWideText(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray text = DecodeIniText(device.readAll()).toUtf8();
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/ini-text-XXXXXX"));
    if (!copy.open() || copy.write(text) != text.size() || !copy.flush())
        return false;
    copy.close();
    QSettings parsed(copy.fileName(), QSettings::IniFormat);
    parsed.setIniCodec("UTF-8");
    for (const QString &key : parsed.allKeys())
        map.insert(key, parsed.value(key));
    return true;
}

// The reader only reads: what the QSettings after it did not write is not
// written in the reader's format either.
bool WriteNothing(QIODevice &, const QSettings::SettingsMap &)
{
    return false;
}

QSettings::Format WideTextFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), ReadWideText, WriteNothing);
    return format;
}

bool StartsWide(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && IsWideIniText(file.read(4));
}

} // namespace

namespace inisettings_detail {

WideTextReader::WideTextReader(const QString &path)
{
    if (StartsWide(path))
        m_reader = std::make_unique<QSettings>(path, WideTextFormat());
}

WideTextReader::~WideTextReader() = default;

} // namespace inisettings_detail

CIniSettings::CIniSettings(const QString &path)
    : WideTextReader(path)
    , QSettings(path, QSettings::IniFormat)
{
    UseIniText(*this);
}

#include "inifile.h"

#include "inifiletext.h"
#include "inisettings.h"

#include <QFile>
#include <QStringList>

namespace {

// The lines of the text, cut at LF, CR LF, LF CR or a lone CR; a backslash
// is a character like any other.
QStringList IniLines(const QString &text)
{
    QStringList lines;
    QString line;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
            if (ch == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            lines.append(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

CIniFile::CIniFile(const QString &path, Rules rules)
    : m_path(path)
    , m_rules(rules)
{
    Parse();
}

CIniFile::~CIniFile() = default;

QString CIniFile::GetValue(const QString &key) const
{
    return m_values.value(key);
}

void CIniFile::SetValue(const QString &key, const QString &value)
{
    m_values.insert(key, value);
}

void CIniFile::Parse()
{
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (m_rules == SettingsRules) {
        // Each key as QSettings takes it from the text every reader of the
        // file is given: the two readers never differ on a line.
        const QSettings::SettingsMap values = ReadIniValues(file.readAll());
        for (auto it = values.begin(); it != values.end(); ++it) {
            const QString key = it.key().contains(QLatin1Char('/')) ? it.key() : QLatin1Char('/') + it.key();
            const QVariant &value = it.value();
            const bool list = value.type() == QVariant::StringList || value.type() == QVariant::List;
            SetValue(key, list ? value.toStringList().join(QLatin1String(", ")) : value.toString());
        }
        return;
    }
    const QStringList lines = IniLines(DecodeIniText(file.readAll()));
    QString section;
    for (QString line : lines) {
        if (line.contains(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            line.remove(QLatin1Char('['));
            line.remove(QLatin1Char(']'));
            section = line;
        } else if (line.contains(QLatin1Char('='))) {
            const int equals = line.indexOf(QLatin1Char('='));
            // The text runs to the line's end: a wording may hold '=' itself.
            SetValue(section + QLatin1Char('/') + line.left(equals), line.mid(equals + 1));
        }
    }
}

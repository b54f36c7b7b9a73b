#include "inifile.h"

#include <QFile>
#include <QTextStream>

CIniFile::CIniFile(const QString &path)
    : m_path(path)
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
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // The stream's default codec is the locale's; a byte-order mark wins.
    QTextStream in(&file);
    QString section;
    while (!in.atEnd()) {
        QString line = in.readLine();
        if (line.contains(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            line.remove(QLatin1Char('['));
            line.remove(QLatin1Char(']'));
            section = line;
        } else if (line.contains(QLatin1Char('='))) {
            const QStringList parts = line.split(QLatin1Char('='));
            const QString value = parts.size() > 1 ? parts.at(1) : QString();
            SetValue(section + QLatin1Char('/') + parts.at(0), value);
        }
    }
}

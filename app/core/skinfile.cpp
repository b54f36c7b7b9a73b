/*
 * Parses skin INI files into flat string tables and keeps the parsed files and picture sizes in
 * memory. CSkinCache hands out shared CSkinFile objects that do not change once built, so readers
 * use them without the cache's lock. One mutex guards both tables and is held through the disk
 * read, so threads asking for the same path at once load it once.
 */
#include "skinfile.h"
#include "inisettings.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSettings>
#include <QStringList>
#include <QVariant>

CSkinFile::CSkinFile(const QString &path)
    : m_path(path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    CIniSettings ini(path);
    const QStringList keys = ini.allKeys();
    for (const QString &key : keys) {
        const QVariant v = ini.value(key);
        if (v.type() == QVariant::StringList)
            m_values.insert(key, v.toStringList().join(QLatin1Char(',')));
        else
            m_values.insert(key, v.toString());
    }
}

QString CSkinFile::NormalizeKey(const QString &key)
{
    QString k = key;
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = k.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('/'));
}

QString CSkinFile::Value(const QString &key) const
{
    auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return it.value();
    // Only a miss pays for normalizing: "/A//B" is looked up again as "A/B". A key still unknown
    // gives a null string.
    return m_values.value(NormalizeKey(key));
}

bool CSkinFile::Contains(const QString &key) const
{
    return m_values.contains(key) || m_values.contains(NormalizeKey(key));
}

std::shared_ptr<const CSkinFile> CSkinCache::File(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_files.constFind(path);
    if (it != m_files.constEnd())
        return it.value();
    auto file = std::make_shared<const CSkinFile>(path);
    m_files.insert(path, file);
    return file;
}

QSize CSkinCache::PictureSize(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sizes.constFind(path);
    if (it != m_sizes.constEnd())
        return it.value();
    QSize size;
    if (QFileInfo(path).isFile())
        size = QImageReader(path).size();
    // A missing or unreadable picture is remembered as 0x0 too, so one that appears later is not
    // noticed.
    if (!size.isValid())
        size = QSize(0, 0);
    m_sizes.insert(path, size);
    return size;
}

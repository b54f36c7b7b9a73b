#ifndef SKINFILE_H
#define SKINFILE_H

#include <QHash>
#include <mutex>
#include <QSize>
#include <QString>
#include <memory>

// One skin INI file parsed once and kept in memory. Values are read with
// Qt's INI rules (QSettings): keys are "section/key", case-sensitive; a
// value that Qt splits at commas is joined back with ",". A missing or
// unreadable file has no keys.
class CSkinFile
{
public:
    explicit CSkinFile(const QString &path);

    QString Value(const QString &key) const;
    bool Contains(const QString &key) const;
    const QString &Path() const { return m_path; }

    // "/A/B", "A\\B" and "A//B/" all name "A/B".
    static QString NormalizeKey(const QString &key);

private:
    QString m_path;
    QHash<QString, QString> m_values;
};

// The skin files of one application context: each file is parsed on its
// first use and kept until the cache is destroyed, so the per-widget readers
// never re-open a file. Picture sizes are remembered the same way.
// Thread-safe.
class CSkinCache
{
public:
    std::shared_ptr<const CSkinFile> File(const QString &path);
    QSize PictureSize(const QString &path);

private:
    std::mutex m_mutex;
    QHash<QString, std::shared_ptr<const CSkinFile>> m_files;
    QHash<QString, QSize> m_sizes;
};

#endif

#ifndef INIFILE_H
#define INIFILE_H

#include <QMap>
#include <QString>

// The program's own small INI line reader: the whole file is parsed once into
// "section/key" -> value. It never writes. No comments, trimming, quoting or
// escapes: each line is taken as it stands (see Parse).
class CIniFile
{
public:
    explicit CIniFile(const QString &path);
    ~CIniFile();

    // Empty for a missing key; never changes the map, so lookups may run on
    // several threads at once after construction.
    QString GetValue(const QString &key) const;
    void SetValue(const QString &key, const QString &value);
    void Parse();

    QString Path() const { return m_path; }

private:
    QString m_path;
    QMap<QString, QString> m_values;
};

#endif

#ifndef INIFILE_H
#define INIFILE_H

#include <QMap>
#include <QString>

// The program's own small INI line reader: the whole file is parsed once into
// "section/key" -> value. It never writes. No comments, trimming or quoting
// of keys and sections: each line is taken as it stands (see Parse), but it
// takes the same lines and the same text as QSettings: the file's one
// encoding (DecodeIniText: UTF-8 with or without a byte-order mark, else the
// system code page), lines ended by LF, CR LF or a lone CR, a backslash
// before a line end joining the next line, and in values the escapes and
// quotes QSettings writes, so that a Config.ini the program saved reads the
// same through either reader.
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

// The text of a value, everything after the key's '=': the backslash
// escapes QSettings writes (\a \b \f \n \r \t \v \" \' \? \\, \x with hex
// digits, \0-\7 octal) and the double quotes it puts around values with ';',
// ',', '=' or an outer blank are undone; an '=' outside quotes ends the
// value (the rest of the line is dropped); everything else is kept as it
// stands, blanks included.
QString UnescapeIniValue(const QString &text);

#endif

#ifndef INIFILE_H
#define INIFILE_H

#include <QMap>
#include <QString>

// The program's own small INI line reader: the whole file is parsed once into
// "section/key" -> value. It never writes. No comments, trimming or quoting
// of keys and sections: each line is taken as it stands (see Parse), in the
// file's one encoding (DecodeIniText), lines ended by LF, CR LF or a lone CR.
// The value of a line is what stands between its first and a second '='.
class CIniFile
{
public:
    enum Rules {
        // A language file's lines: values kept as written, quotes and
        // backslashes included (the pane grid reads them so too).
        LineRules,
        // A Config.ini's lines, as QSettings takes them: a backslash before
        // a line end joins the next line, and values lose the escapes and
        // quotes QSettings writes, so that a Config.ini the program saved
        // reads the same through either reader.
        SettingsRules,
    };

    explicit CIniFile(const QString &path, Rules rules = SettingsRules);
    ~CIniFile();

    // Empty for a missing key; never changes the map, so lookups may run on
    // several threads at once after construction.
    QString GetValue(const QString &key) const;
    void SetValue(const QString &key, const QString &value);
    void Parse();

    QString Path() const { return m_path; }

private:
    QString m_path;
    Rules m_rules;
    QMap<QString, QString> m_values;
};

// The text of a value, everything after the key's '=': the backslash
// escapes QSettings writes (\a \b \f \n \r \t \v \" \' \? \\, \x with hex
// digits, \0-\7 octal) and the double quotes it puts around values with ';',
// ',', '=' or an outer blank are undone (a quote left open at the end is
// kept, as QSettings reads it line by line); an '=' outside quotes ends the
// value (the rest of the line is dropped); everything else is kept as it
// stands, blanks included.
QString UnescapeIniValue(const QString &text);

#endif

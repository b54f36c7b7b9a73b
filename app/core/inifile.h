#ifndef INIFILE_H
#define INIFILE_H

#include <QMap>
#include <QString>

// The program's own small INI line reader: the whole file is parsed once into
// "section/key" -> value. It never writes. The file is read as one text in
// its one encoding (DecodeIniText).
class CIniFile
{
public:
    enum Rules {
        // A language file's lines, each taken as it stands: a section line
        // holds '[' and ']' (both removed), else the key is what stands
        // before the first '=' and the value all that follows it to the
        // line's end ('=', ';' and quotes included); no comments, trimming,
        // quoting or escapes.
        LineRules,
        // A Config.ini's lines, as every reader of that file takes them
        // (ReadIniValues: QSettings' INI rules on the text it is given,
        // each line read as one line, IniTextLineByLine). A key outside
        // any section is "/" + key; a list reads as its elements joined by
        // ", ".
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

#endif

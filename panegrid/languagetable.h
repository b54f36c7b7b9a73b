// The pane library's language table: the main program's language file read by a reader of the library's own.
#pragma once

#include <QHash>
#include <QString>

#include "panegrid_global.h"

// Entries "section/key" -> value of one language file. Read-only; built in one pass.
class PANEGRID_EXPORT CLanguageTable
{
public:
    CLanguageTable() = default;

    // Reads the file; an empty name or a file that cannot be opened leaves the table empty (returns false).
    bool Load(const QString& fileName);
    // Same rules over text already in memory (lines separated by line breaks).
    void Parse(const QString& text);

    QString FileName() const { return m_fileName; }
    // The value stored for "section/key"; the empty text when missing.
    QString Value(const QString& sectionKey) const { return m_entries.value(sectionKey); }
    bool Contains(const QString& sectionKey) const { return m_entries.contains(sectionKey); }
    int Count() const { return m_entries.size(); }

    // The text for a key of section "String": its value, or the key itself when the value is missing or empty.
    QString Lookup(const QString& key);

private:
    void ParseLine(const QString& line, QString& section);

    QString m_fileName;
    QHash<QString, QString> m_entries;
};

// The library's language file: only the first call with a non-empty name takes effect. CPaneGrid::SetLanguageFile
// forwards here.
PANEGRID_EXPORT void SetPaneGridLanguageFile(const QString& fileName);
// The text for a key in the library's language file; the key itself when there is no table or no text.
PANEGRID_EXPORT QString LookupText(const QString& key);

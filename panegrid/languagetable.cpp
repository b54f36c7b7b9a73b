/*
 * Turns "key=value" lines under bracketed headings into one hash keyed "section/key" and answers
 * text lookups from it. Load and Parse both feed ParseLine, and hold the current section for it
 * between lines. One table for the whole process serves LookupText once a language file has been
 * set.
 */
#include "languagetable.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

bool CLanguageTable::Load(const QString& fileName)
{
    m_fileName = fileName;
    // Cleared before the checks, so a failed load drops the old texts while FileName gives the new
    // name.
    m_entries.clear();
    if (fileName.isEmpty())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // The program's text is UTF-8 (a byte-order mark still selects UTF-16 files).
    QTextStream in(&file);
    in.setCodec("UTF-8");
    in.setAutoDetectUnicode(true);
    QString section;
    while (!in.atEnd())
        ParseLine(in.readLine(), section);
    return true;
}

void CLanguageTable::Parse(const QString& text)
{
    QString section;
    for (const QString& line : text.split(QLatin1Char('\n')))
        ParseLine(line.endsWith(QLatin1Char('\r')) ? line.left(line.size() - 1) : line, section);
}

void CLanguageTable::ParseLine(const QString& line, QString& section)
{
    // Tested before '=', so a line holding both brackets is a heading.
    if (line.contains(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
        section = line;
        section.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        return;
    }
    // Neither side is trimmed, and a repeated key replaces the earlier text.
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return;
    // The text runs to the line's end: a wording may hold '=' itself.
    m_entries.insert(section + "/" + line.left(equals), line.mid(equals + 1));
}

QString CLanguageTable::Lookup(const QString& key)
{
    const QString lookupKey =
        QCoreApplication::translate("CLanguageTable", "String/%1").arg(key);
    const QString value = m_entries.value(lookupKey);
    // A missed key is stored with an empty text, so Contains and Count include it from then on.
    if (!m_entries.contains(lookupKey))
        m_entries.insert(lookupKey, QString());
    return value.isEmpty() ? key : value;
}

namespace {
QString& languageFileName()
{
    static QString name;
    return name;
}
// Lives until the process ends, as the texts taken from it may be held by widgets.
CLanguageTable* g_table = nullptr;
}

void SetPaneGridLanguageFile(const QString& fileName)
{
    // An empty name does not lock the setting; a named file does, even if it fails to load.
    if (!languageFileName().isEmpty())
        return;
    languageFileName() = fileName;
    auto* table = new CLanguageTable;
    table->Load(fileName);
    delete g_table;
    g_table = table;
}

QString LookupText(const QString& key)
{
    if (!g_table)
        return key;
    return g_table->Lookup(key);
}

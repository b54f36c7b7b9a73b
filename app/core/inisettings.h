#ifndef INISETTINGS_H
#define INISETTINGS_H

#include <QSettings>

#include <memory>

namespace inisettings_detail {

// Reads a file in UTF-16 or UTF-32 (IsWideIniText) for the QSettings made
// after it on the same path, and holds what it read while that one lives.
// QSettings parses only 8-bit text, but every QSettings on one file shares
// the file's parsed keys, and a reader finds them taken already as long as
// the file has not changed since: this reader takes them from the file's
// decoded text. It never writes the file (a write through it fails and
// leaves the file as it is); the QSettings after it writes all the keys
// as UTF-8.
class WideTextReader
{
protected:
    explicit WideTextReader(const QString &path);
    ~WideTextReader();

private:
    std::unique_ptr<QSettings> m_reader;
};

} // namespace inisettings_detail

// A QSettings in INI format on a file the program keeps (a Config.ini, a
// skin file, a language file's Info), reading the file's one text as the
// program's own reader does (inifiletext.h): UTF-8, the system code page,
// or UTF-16 or UTF-32 after their byte-order mark, and writing UTF-8 (a file
// in the code page in it until the program converts it, UseIniText). Every
// reader of such a file opens it through this class: one QSettings made on
// a UTF-16 or UTF-32 file without it would leave the file's keys parsed
// from its bytes for the others.
class CIniSettings : private inisettings_detail::WideTextReader, public QSettings
{
public:
    explicit CIniSettings(const QString &path);
};

#endif

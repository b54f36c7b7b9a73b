#ifndef INISETTINGS_H
#define INISETTINGS_H

#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>

// The settings of an INI file the program keeps (a Config.ini, a skin
// file, a language file's Info): the one place the program's INI stores are
// read and written from. It reads the file's one text as the program's own
// reader does (ReadIniText, inifiletext.h, each line as one,
// IniTextLineByLine), with QSettings' INI rules (ReadIniValues), and writes,
// as QSettings' own INI writer does, UTF-8 that reads back the same,
// characters beyond U+FFFF included, under the program's mark
// (platform::kIniStoreMark, the first line). A file whose text is not its
// bytes is converted by the program, its original kept, before it is
// written (ReadyConfigForWrite).
//
// Each object reads the file once, when it is made, into a state of its
// own: no QSettings object is ever opened on the file, since QSettings
// shares one state per file among all its objects, keeps there the changes
// of a write that failed, and writes them into the file when the next
// object on it opens. Here a change lives in the object that made it until
// Save() has put it in the file whole; a failed save leaves it nowhere
// else, and nothing is ever written when an object goes.
class CIniSettings
{
public:
    explicit CIniSettings(const QString &path);
    // The settings of the file at the path as these bytes read (bytes read
    // from it earlier).
    CIniSettings(const QString &path, const QByteArray &bytes);

    QString fileName() const { return m_path; }
    // As QSettings: the value of "section/key" (with this object's changes),
    // else defaultValue.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    bool contains(const QString &key) const;
    QStringList allKeys() const;
    // Changes of this object only, until Save().
    void setValue(const QString &key, const QVariant &value);
    // The key and every key below it, as QSettings removes them.
    void remove(const QString &key);

    // Writes this object's changes over what the file holds now (another
    // object's saved keys stay): the new text is written beside it, read
    // back, and renamed over it only when whole, so a failed save leaves the
    // file as it was. A file read-only for the user (its owner's write bit,
    // or the system refuses him: FileReadOnlyForUser) is not written, nor
    // its mode changed, whatever its folder allows.
    // Nothing to write (no change, or none that changes the file) is a
    // success without a write. False when the file was not written
    // (IniSaveError says why); the changes then stay in this object, and
    // its next Save() writes them once the disk lets it.
    [[nodiscard]] bool Save();

private:
    friend bool SaveIniFilesTogether(std::initializer_list<CIniSettings *> files);
    struct Change
    {
        QString key;
        QVariant value;
        bool removed = false;
    };
    static void Apply(const Change &change, QSettings::SettingsMap *keys);

    QString m_path;
    QSettings::SettingsMap m_keys; // as read, with the changes
    QList<Change> m_changes;
};

// Saves several files as one: every file's new text is written and checked
// beside it before any replaces its file, so that a full disk saves none of
// them. Should a replacement after the first fail, the files already
// replaced get their old text back. False when not every file was saved.
[[nodiscard]] bool SaveIniFilesTogether(std::initializer_list<CIniSettings *> files);

// Why the last save of the file at the path (as the CIniSettings names it)
// was refused: the errno of the step that failed (EWOULDBLOCK: another
// program holds its lock; EROFS, EACCES, ENOSPC, ...) or kMadeReadOnlyError
// (core/saverefusal.h); 0 when its last save got through or none failed.
// A writer that replaces the file by other means notes its own (0 clears).
int IniSaveError(const QString &path);
void NoteIniSaveError(const QString &path, int error);

// The keys and values a CIniSettings on a file of these bytes reads
// (section/key; a key outside any section has no section), parsed by
// QSettings from memory: CIniFile reads a Config.ini through it, so that
// both readers take every line alike.
QSettings::SettingsMap ReadIniValues(const QByteArray &bytes);

// Whether QSettings writes a key under the name it has, so that it reads
// back under it: it takes an empty one for none, and one with a '/' at an
// end or two in a row (only garbage holds such keys) for another key.
bool IniKeyKeepsItsName(const QString &key);

#endif

#ifndef CONFIGFILE_H
#define CONFIGFILE_H

#include <QString>
#include <QStringList>

// The two Config.ini files: ../User/Config.ini of the installation and the
// one in the logged-in user's folder.
enum class ConfigScope { Global, User };

// Readies a Config.ini for a writer that sets only some of its keys (the
// login's choices, the remembered password, the settings block). A UTF-8
// file that reads is left as it is, unless it holds lines written by hand
// in a form QSettings never writes (IniTextHandEdited: a ';' or text after
// a closing quote in a value, a quote left open), which a save would write
// in the program's own form. One that does not read (IniFileReads), one
// edited so, or
// one whose read did not keep every byte as a character (IniTextEncoding:
// UTF-16 or UTF-32 with its byte-order mark, the system code page for the
// whole file or for a few runs in UTF-8 text, bytes that read as no
// character), is replaced by the program's whole
// settings of that file, in UTF-8: every key QSettings still reads from the
// old file (all of them, whatever their number; only an unknown key's
// overlong value is left out), and the default of every key the program
// knows that it did not hold, characters beyond U+FFFF included. A value
// QSettings cannot write so that it reads back the same (garbage: a list
// element holding a NUL, half of a character beyond U+FFFF) is left out
// too, a known key taking its default: its key is logged, and the user is
// told that some settings could not be carried over and where the old
// file, which holds them, is kept; a damaged file never blocks the save.
// The replacement is
// written beside the file (beside where a symbolic link leads, so that the
// link stays one, SaveTarget) and read back first; only when it is whole is
// the old file kept aside byte for byte (CopyStoredFileAside: "bad" for a
// damaged file, the encoding's name for a converted one, "edited" for one
// edited by hand) and the replacement renamed into its place. The user is
// told once: of a damaged file by TellStoredFileSetAside, of a converted
// one by TellStoredFileConverted, of hand-edited lines by
// WarnStoredFileSetAside. The password key (Security/TextKey) comes from
// the old file or, failing that, is the key this run was started with;
// when neither holds it and the old file had one, the user is told that
// saved passwords will not open and where the old file is kept.
// False when the file needed replacing and could not be replaced (the
// replacement could not be written whole, or the old file not kept aside,
// or the user made the file read-only: StoredFileIsReadOnly), noted for
// the path (IniSaveError): the old file is then where it was, and nothing
// may be written to it.
[[nodiscard]] bool ReadyConfigForWrite(const QString &path, ConfigScope scope);

// What became of the password the login remembers (Login/PW of the global
// Config.ini) when a user's password changed.
enum class RememberedPassword { NotThisUsers, Replaced, NotSaved };
// When the login remembers the password of this user (Login/RemeberPW on,
// Login/User the name in any letter case), Login/PW becomes the new
// enciphered text, so that the next automatic log-in logs in with it. A
// file that does not read is readied first (ReadyConfigForWrite); a file
// that does not remember this user's password is not written.
[[nodiscard]] RememberedPassword ReplaceRememberedPassword(const QString &configPath, const QString &userName,
                                                           const QByteArray &enciphered);

// What stood in the way of a save of the Config.ini files (the paths) that
// failed: a file that is not a regular file or cannot be opened
// (Unreadable); else what the save met, by its errno (IniSaveError): a file
// the user made read-only (ReadOnlyFile: left as it is), a file system
// mounted read-only (ReadOnlyDisk), another program holding the file's lock
// (Held), a full disk or a size limit (NoRoom), a folder or file that may
// not be written and anything else (NotWritable). A save refused before it
// began is judged by what is there: a file or folder that cannot be
// written, or a folder that is missing and cannot be made (NotWritable),
// else the disk (NoRoom).
enum class ConfigSaveProblem { Unreadable, NotWritable, NoRoom, ReadOnlyFile, ReadOnlyDisk, Held };
ConfigSaveProblem WhyConfigNotSaved(const QStringList &paths);
// The text key the user is told a failed save of those files by, one for
// each ConfigSaveProblem.
QString ConfigNotSavedTextKey(const QStringList &paths);

// Loads the password key of the stored passwords from the global Config.ini
// (Security/TextKey, hex); the built-in key stays when it holds none.
void LoadTextKeySetting(const QString &configPath);

// The system code page (platform::SetSystemCodePage) from the global
// Config.ini: Basic/CodePage, any name iconv knows for a code page that
// writes ASCII as ASCII (CP936, CP932, CP950, CP1252, ...); CP936 when the
// key is missing or empty. Read first, before any other file of the
// program, by the program's own reader (CIniFile), so that every stored
// text is read in it and no QSettings holds a view of the file read in
// another. A name that cannot be used leaves CP936 and is given back
// (empty when the setting was used).
QByteArray LoadCodePageSetting(const QString &configPath);
// Tells the user (once, from the window's event loop) that the code page
// the settings name cannot be used and CP936 is.
void TellUnknownCodePage(const QByteArray &name);

// Removes what saves of the Config.ini at the path left beside it when the
// program was killed during one (its temporary copies, their locks): the
// file itself is whole at every moment of a save. The number removed.
int RemoveStaleConfigCopies(const QString &path);

#endif

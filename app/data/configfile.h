#ifndef CONFIGFILE_H
#define CONFIGFILE_H

#include <QString>

// The two Config.ini files: ../User/Config.ini of the installation and the
// one in the logged-in user's folder.
enum class ConfigScope { Global, User };

// Readies a Config.ini for a writer that sets only some of its keys (the
// login's choices, the remembered password, the settings block). A UTF-8
// file that reads is left as it is. One that does not (IniFileReads), or
// one in the system code page (IsCodePageIniText), is replaced by the
// program's whole settings of that file, in UTF-8: every key QSettings
// still reads from the old file (all of them, whatever their number; only
// an unknown key's overlong value is left out), and the default of every
// key the program knows that it did not hold. The replacement is written
// beside the file and read back first; only when it is whole is the old
// file kept aside byte for byte and the replacement renamed into its
// place. The user is told: of a damaged file by SetStoredFileAside, of a
// converted one by a warning that says so. The password key
// (Security/TextKey) comes from the old file or, failing that, is the key
// this run was started with; when neither holds it and the old file had
// one, the user is told that saved passwords will not open and where the
// old file is kept.
// False when the file needed replacing and could not be replaced (the
// replacement could not be written or the old file kept aside): the old
// file is then where it was, and nothing may be written to it.
bool ReadyConfigForWrite(const QString &path, ConfigScope scope);

// Loads the password key of the stored passwords from the global Config.ini
// (Security/TextKey, hex); the built-in key stays when it holds none.
void LoadTextKeySetting(const QString &configPath);

#endif

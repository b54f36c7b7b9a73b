#ifndef USERPASSWORD_H
#define USERPASSWORD_H

#include <QString>

// What the login, the screen lock and the password change share: passwords
// are stored enciphered (upper-case hex of the text encryption) and compared
// as typed, and their messages are prompts with OK only.
namespace UserPassword {

// Every password field takes this many characters.
const int kMaxLength = 32;

// The stored text deciphered (UTF-8); a text that cannot be deciphered
// reads as the empty password.
QString Decipher(const char *stored);
// The logged-in user's stored password, deciphered.
QString CurrentUserPassword();
// Enciphers the password into a zero-filled 256-byte field; false when it
// would not decipher back to the same text (too long for the cipher), so
// that nothing is stored that could never be typed again.
bool Encipher(const QString &password, char (&field)[256]);

// A user name holds only ASCII letters and digits, and is not empty.
bool IsValidUserName(const QString &name);
// The folder below root that holds the user's userinfo.xml: the name as
// typed when that folder has one, otherwise the first folder (in name order)
// whose name differs only in letter case. Empty when there is none or the
// name is not valid.
QString FindUserFolder(const QString &root, const QString &name);

// A message box with the translated text key, the title "System.Prompt"
// and only an OK button.
void ShowTip(const QString &textKey);

} // namespace UserPassword

#endif

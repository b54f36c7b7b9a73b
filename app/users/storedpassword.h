#ifndef STOREDPASSWORD_H
#define STOREDPASSWORD_H

#include <QString>

// The deciphered UserPassword of a userinfo.xml; empty when the file, the
// attribute or the cipher text is not valid (only an empty password matches).
QString ReadStoredPassword(const QString &userInfoPath);

#endif

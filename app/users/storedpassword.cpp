/*
 * Loads a userinfo.xml, takes UserPassword from its root element and deciphers it into a
 * zero-filled buffer, returning an empty string at the first step that fails.
 */
#include "storedpassword.h"

#include "textcrypt.h"
#include "xmlfilesave.h"

#include <QFile>
#include <tinyxml.h>

QString ReadStoredPassword(const QString &userInfoPath)
{
    TiXmlDocument doc;
    if (!LoadXmlDocument(&doc, QFile::encodeName(userInfoPath).toStdString()))
        return QString();
    const TiXmlElement *root = doc.RootElement();
    const char *stored = root ? root->Attribute("UserPassword") : nullptr;
    char plain[256] = {};
    if (!stored || !DecryptText(stored, plain, sizeof(plain)))
        return QString();
    return QString::fromUtf8(plain);
}

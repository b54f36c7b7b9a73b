/*
 * Converts passwords between typed and stored form, checks user names, finds a user's folder and
 * shows prompts. The functions keep no state of their own; Encipher tests its result with
 * Decipher, and FindUserFolder lets a name into a path only after IsValidUserName.
 */
#include "userpassword.h"

#include "datamanager.h"
#include "initlanguage.h"
#include "textcrypt.h"
#include "tipsdlg.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace UserPassword {

QString Decipher(const char *stored)
{
    char plain[256] = {};
    if (!stored || !DecryptText(stored, plain, sizeof(plain)))
        return QString();
    const QString text = QString::fromUtf8(plain);
    std::memset(plain, 0, sizeof(plain));
    return text;
}

QString CurrentUserPassword()
{
    return Decipher(CDataManager::GetInstance()->GetCurrentUserInfo()->UserPassword);
}

bool Encipher(const QString &password, char (&field)[256])
{
    // A local buffer is used so that field keeps its old content on failure. On success all 256
    // bytes are copied, leaving nothing of a longer earlier text.
    char hex[256] = {};
    if (!EncryptText(password.toUtf8().constData(), hex, sizeof(hex)) || Decipher(hex) != password)
        return false;
    std::memcpy(field, hex, sizeof(hex));
    return true;
}

bool IsValidUserName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        // Compares code units, since QChar's own letter test would also accept letters outside
        // ASCII.
        const ushort u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
            return false;
    }
    return true;
}

QString FindUserFolder(const QString &root, const QString &name)
{
    if (!IsValidUserName(name))
        return QString();
    const QDir dir(root);
    if (QFileInfo::exists(dir.filePath(name + QStringLiteral("/userinfo.xml"))))
        return name;
    // User folders were made on a file system that ignores letter case.
    const QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The spelling on disk is returned, not the typed one: "bob1" finds "Bob1", and paths must be
    // built with the latter.
    for (const QString &folder : folders) {
        if (folder.compare(name, Qt::CaseInsensitive) == 0
            && QFileInfo::exists(dir.filePath(folder + QStringLiteral("/userinfo.xml"))))
            return folder;
    }
    return QString();
}

void ShowTip(const QString &textKey)
{
    // Some of these tell what the user must do next in several sentences: the box grows to show them whole.
    TipsDlg tip(nullptr);
    tip.ShowWholeText();
    tip.ShowTip(CInitLanguage::Translate(textKey), CInitLanguage::Translate(QStringLiteral("System.Prompt")), true, 0);
}

} // namespace UserPassword

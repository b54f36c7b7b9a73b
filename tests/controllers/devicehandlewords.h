#pragma once

#include "devicehandlerig.h"
#include "core/initlanguage.h"

#include <QFile>
#include <QTemporaryDir>

// What the device controller's tests read of the words a live pane is told.
namespace devicehandlewords {
// The run folder's English words while it lives.
struct EnglishWords
{
    EnglishWords()
    {
        QFile config(user.filePath(QStringLiteral("Config.ini")));
        if (!user.isValid() || !config.open(QIODevice::WriteOnly) || config.write("[Basic]\nLanguage=English\n") <= 0)
            return;
        config.close();
        CInitLanguage::ReleaseInstance();
        CInitLanguage *language = CInitLanguage::GetInstance();
        ok = language->ScanLanguages(qEnvironmentVariable("ORV3_RUN_DIR") + QStringLiteral("/bin")) &&
             language->LoadCurrentLanguage(config.fileName());
    }
    ~EnglishWords() { CInitLanguage::ReleaseInstance(); }
    static QString Words(const char *key, int seconds)
    {
        return CInitLanguage::Translate(QString::fromLatin1(key)).arg(seconds);
    }

    QTemporaryDir user;
    bool ok = false;
};

const char *const kBusyRetry = "Tip.The device refused the stream as busy. Tried again in";

// What a live pane was told since the rig's journal was last cleared.
inline QStringList ToldTo(DeviceHandleRig &rig, int pane)
{
    QStringList out;
    for (const QVariantList &m : rig.Relays(QStringLiteral("SetWndMessage")))
        if (m[0].toInt() == pane && m[1].toInt() == 0)
            out << m[2].toString();
    return out;
}

inline QString WaitsForLogin()
{
    return CInitLanguage::Translate(QStringLiteral("Tip.Waiting for the device to log in"));
}
} // namespace devicehandlewords

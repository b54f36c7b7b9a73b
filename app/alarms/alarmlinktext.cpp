/*
 * Supplies display names for devices and translated message boxes. Prompt and Ask share one helper
 * and differ in whether Cancel is hidden.
 */
#include "alarmlinktext.h"

#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "widgets/tipsdlg.h"

namespace AlarmLinkText {

QString DeviceName(int deviceId, bool *exists)
{
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(deviceId);
    if (exists)
        *exists = device != nullptr;
    if (!device)
        return QString();
    // The array size bounds the length, so a name that fills the array without a terminating zero
    // is not read past its end.
    QString name = QString::fromUtf8(device->DevName, int(qstrnlen(device->DevName, sizeof device->DevName)));
    if (name.isEmpty())
        name = QString::fromUtf8(device->Adress, int(qstrnlen(device->Adress, sizeof device->Adress)));
    device->Release();
    return name;
}

static int ShowTip(const QString &textKey, bool hideCancel)
{
    TipsDlg tip;
    return tip.ShowTip(CInitLanguage::Translate(textKey), CInitLanguage::Translate(QStringLiteral("System.Prompt")),
                       hideCancel, 0);
}

void Prompt(const QString &textKey)
{
    ShowTip(textKey, true);
}

bool Ask(const QString &textKey)
{
    return ShowTip(textKey, false) == 1;
}

} // namespace AlarmLinkText

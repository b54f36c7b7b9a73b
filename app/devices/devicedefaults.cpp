/*
 * Supplies the port and password offered for a factory code: ports are fixed here, while a
 * built-in password gives way to a setting of the installation.
 */
#include "devicedefaults.h"

#include "data/datamanager.h"
#include "data/settings.h"
#include "core/inisettings.h"

#include <QFileInfo>
#include <QSettings>

namespace DeviceDefaults {

QString Port(int oemType)
{
    return oemType == 2 ? QStringLiteral("3333") : QStringLiteral("34567");
}

QString PortFor(int factory, int oemType)
{
    switch (factory) {
    case 3: return QStringLiteral("37777");
    case 4: return QStringLiteral("8000");
    case 5: return QStringLiteral("34567");
    case 6: return QStringLiteral("6666");
    case 7: return QStringLiteral("554");
    case 9: return QStringLiteral("80");
    default: return Port(oemType);
    }
}

QString PasswordFor(int factory)
{
    QString fallback;
    switch (factory) {
    case 3:
    case 6:
    case 7:
        fallback = QStringLiteral("pelto");
        break;
    case 4:
        fallback = QStringLiteral("60718");
        break;
    default:
        // Leaves before the settings are opened, so a password configured for any other code is
        // not read.
        return QString();
    }
    const QString folder = GlobalConfigFolder(CDataManager::GetInstance()->ProgramFolder());
    if (folder.isEmpty() || !QFileInfo(folder + QStringLiteral("/Config.ini")).isFile())
        return fallback;
    CIniSettings config(folder + QStringLiteral("/Config.ini"));
    const QVariant value = config.value(QStringLiteral("DeviceDefaults/Password%1").arg(factory));
    // Factory 4 reads "DeviceDefaults/Password4". Only an invalid value falls back; a valid empty
    // one is returned as an empty password.
    return value.isValid() ? value.toString() : fallback;
}

} // namespace DeviceDefaults

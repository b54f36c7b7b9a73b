#ifndef STOREFIXTURE_H
#define STOREFIXTURE_H

// What the playback window's list tests share: a fixed time zone east of UTC (local times differ from UTC, so a
// mix-up shows), and a data store loaded from a data.xml made of device and group lines.
#include "data/datamanager.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <ctime>

namespace storefixture {

struct FixedZone
{
    FixedZone()
    {
        setenv("TZ", "ORV-3", 1);
        tzset();
    }
};
static FixedZone g_zone;

inline QString Device(int id, const QString &name, const QString &address, int channels, int factory, int group)
{
    return QString("    <Device ID=\"%1\" bIp=\"0\" MAC=\"\" DevName=\"%2\" Adress=\"%3\" Port=\"8000\" UserName=\"u\" "
                   "PassWord=\"\" TotalChannel=\"%4\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"%5\" "
                   "DevType=\"1\" OrgID=\"%6\" />\n")
        .arg(id)
        .arg(name.toHtmlEscaped(), address)
        .arg(channels)
        .arg(factory)
        .arg(group);
}

// Writes <folder>/data.xml of the devices and the groups (an <OrgInfo> body) and loads it as user "admin".
inline bool LoadStore(const QString &folder, const QString &devices, const QString &groups)
{
    QDir().mkpath(folder);
    QFile f(folder + "/data.xml");
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"20\" />\n<DeviceInfo>\n" + devices
             + "</DeviceInfo>\n<OrgInfo>\n" + groups + "</OrgInfo>\n")
                .toUtf8());
    f.close();
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_userName = "admin";
    dm->m_userFolder = folder;
    dm->LoadGroups();
    dm->LoadDevices();
    return true;
}

inline QString RootGroup()
{
    return "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n";
}

} // namespace storefixture

#endif

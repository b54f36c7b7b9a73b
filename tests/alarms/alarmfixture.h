#ifndef ALARMFIXTURE_H
#define ALARMFIXTURE_H

#include "../users/userfixture.h"
#include "appcontext.h"
#include "datamanager.h"
#include "deviceinfo.h"

#include <QDateTime>

// A run folder with users "admin" and "bob", the admin's devices Gate (id 10:
// 2 video channels, 4 alarm inputs) and Yard (id 11), and the log database
// in User/ProcessInfo.db. No language texts: every key shows as itself.
class CAlarmFixture : public CUserFixture
{
public:
    static QByteArray Devices()
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"20\" />\n<DeviceInfo>\n"
               "    <Device ID=\"10\" bIp=\"0\" MAC=\"\" DevName=\"Gate\" Adress=\"127.0.0.10\" Port=\"8000\" "
               "UserName=\"u\" PassWord=\"\" TotalChannel=\"2\" DigitChannel=\"0\" AlarmChannel=\"4\" DevFac=\"0\" "
               "DevType=\"1\" OrgID=\"1\" />\n"
               "    <Device ID=\"11\" bIp=\"0\" MAC=\"\" DevName=\"\" Adress=\"127.0.0.11\" Port=\"8000\" "
               "UserName=\"u\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"1\" DevFac=\"0\" "
               "DevType=\"1\" OrgID=\"1\" />\n"
               "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
               "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n    </Org>\n</OrgInfo>\n";
    }

    // Before each test: fresh users, devices and logs, logged in as `user`.
    bool ResetAndLogIn(const QString &user = QStringLiteral("admin"))
    {
        // The log's purge thread uses the file: stop it before the file goes.
        CDataManager::GetInstance()->m_logDb.StopPurgeThread();
        CDataManager::GetInstance()->m_logDb.Close();
        QFile::remove(Path(QStringLiteral("User/ProcessInfo.db")));
        if (!Reset() || !Write(QStringLiteral("User/admin/data.xml"), Devices())
            || !Write(QStringLiteral("User/bob/data.xml"), Devices()))
            return false;
        LogIn(user);
        DEVICE_INFO *gate = CDataManager::GetInstance()->GetDevice(10);
        if (!gate)
            return false;
        gate->Release();
        return true;
    }

    // Volume tests run without the log: its calls then fail at once, and the
    // window goes on without them.
    static void CloseLog()
    {
        CDataManager::GetInstance()->m_logDb.StopPurgeThread();
        CDataManager::GetInstance()->m_logDb.Close();
    }

    // A pool record filled as the main window fills one; returns its id.
    static int NewRecord(int deviceId, int channel, int type, qint64 time, int handled = 0)
    {
        AlarmPoolRecord *r = CAppContext::GetInstance()->NewAlarmRecord();
        r->deviceId = deviceId;
        r->channel = quint8(channel);
        r->alarmType = quint8(type);
        r->alarmFlag = type == 10 ? 0 : 1;
        r->handled = quint8(handled);
        r->time = time;
        return r->id;
    }
    static qint64 At(const char *localTime)
    {
        return QDateTime::fromString(QLatin1String(localTime), QStringLiteral("yyyy-MM-dd hh:mm:ss")).toSecsSinceEpoch();
    }
};

#endif

#ifndef PLAYBACKFIXTURE_H
#define PLAYBACKFIXTURE_H

// A simulated Rowan recorder logged in through the run folder's adapter, the data store holding it as device 1,
// the decode manager's 80 channels on the run folder's play library, and an offscreen playback grid.
#include "devsimfixture.h"

#include "data/datamanager.h"
#include "hub/controllers/playbackhandle.h"
#include "hub/logicmdl.h"
#include "hub/mdlmessage.h"
#include "media/decodemanager.h"
#include "media/mediasdk.h"
#include "media/netsdkinterface.h"
#include "media/newplayer.h"
#include "media/sdkmanager.h"
#include "panegrid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <mutex>

namespace playbackfixture {

// The searched day, in local time.
inline QDateTime Day()
{
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::LocalTime);
}

inline QString Config()
{
    QString text = "[device dvr]\nmake = rowan\npassword = 1234\nkind = DVR\nchannels = 2\nfps = 25\nloop = 25\n";
    text += QString("record = 0 3 %1 60 600000 ch0-a.264\n").arg(Day().addSecs(8 * 3600).toString(Qt::ISODate));
    text += QString("record = 0 2 %1 60 600000 ch0-b.264\n").arg(Day().addSecs(9 * 3600).toString(Qt::ISODate));
    text += QString("record = 1 3 %1 2 40000 ch1-short.264\n").arg(Day().addSecs(10 * 3600).toString(Qt::ISODate));
    text += QString("record = 1 3 %1 30 300000 ch1-long.264\n").arg(Day().addSecs(11 * 3600).toString(Qt::ISODate));
    return text;
}

class Rig
{
public:
    // config: devsim's configuration of device "dvr"; channels: its channel count in the data store; factory: the
    // adapter that speaks to it.
    bool Start(const QString &config = Config(), int channels = 2, int factory = 0)
    {
        m_factory = factory;
        if (!m_sim.Start(config)) {
            qWarning() << m_sim.Error();
            return false;
        }
        const QString bin = qEnvironmentVariable("ORV3_RUN_DIR") + "/bin";
        m_manager = std::make_unique<CSdkManager>(bin);
        m_manager->LoadAll();
        // The program runs in its bin folder, where adapters find their helper libraries (Maple's stream parser is
        // SDK/Rowan/libFramesplit.so from the current folder).
        QDir::setCurrent(bin);
        if (!m_manager->GetNetSdk(m_factory))
            return false;
        SetMediaSdkManager(m_manager.get());
        NewPlayer::GetInstance();
        CDecodeManager::GetInstance()->CreateChannels(80);

        const QString folder = m_dir.filePath("admin");
        QDir().mkpath(folder);
        QFile data(folder + "/data.xml");
        if (!data.open(QIODevice::WriteOnly))
            return false;
        data.write(QString("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"3\" />\n<DeviceInfo>\n"
                           "    <Device ID=\"1\" bIp=\"0\" MAC=\"\" DevName=\"Dvr\" Adress=\"%1\" Port=\"%2\" "
                           "UserName=\"admin\" PassWord=\"1234\" TotalChannel=\"%3\" DigitChannel=\"0\" "
                           "AlarmChannel=\"0\" DevFac=\"%4\" DevType=\"1\" OrgID=\"0\" />\n"
                           "    <Device ID=\"2\" bIp=\"0\" MAC=\"\" DevName=\"Off\" Adress=\"127.0.0.99\" Port=\"1\" "
                           "UserName=\"admin\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" "
                           "AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n</DeviceInfo>\n"
                           "<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n</OrgInfo>\n")
                       .arg(m_sim.DeviceAddress("dvr"))
                       .arg(m_sim.DevicePort("dvr"))
                       .arg(channels)
                       .arg(m_factory)
                       .toUtf8());
        data.close();
        CDataManager *dm = CDataManager::GetInstance();
        dm->m_userName = "admin";
        dm->m_userFolder = folder;
        dm->LoadGroups();
        dm->LoadDevices();
        if (!Login())
            return false;

        m_grid = std::make_unique<CPaneGrid>(nullptr, WND_TYPE_PLAYBACK, 4);
        m_grid->resize(640, 480);
        m_grid->SetShowWndNo(4);
        m_grid->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return true;
    }

    void Stop()
    {
        if (m_login > 0) {
            CDataManager::GetInstance()->SetLoginHandle(1, 0);
            Adapter()->Logout(m_login);
            m_login = 0;
        }
        m_grid.reset();
    }

    // The login module's work, done here directly: the device's handle in the data store. A device that was
    // silent drops its connections when it comes back, so the tests log in again then.
    bool Login()
    {
        if (m_login > 0)
            Adapter()->Logout(m_login);
        DevInfo info{};
        m_login = Adapter()->LoginDevice(m_sim.DeviceAddress("dvr").toLatin1().constData(), m_sim.DevicePort("dvr"),
                                         "admin", "1234", &info, 0);
        CDataManager::GetInstance()->SetLoginHandle(1, m_login > 0 ? m_login : 0);
        return m_login > 0;
    }

    CNetSdkInterface *Adapter() const { return m_manager->GetNetSdk(m_factory); }
    QWidget *Pane(int i) const { return static_cast<QWidget *>(m_grid->GetHWND(i)); }
    CDevsimFixture &Sim() { return m_sim; }
    QString TempPath(const QString &name) const { return m_dir.filePath(name); }

private:
    CDevsimFixture m_sim;
    QTemporaryDir m_dir;
    std::unique_ptr<CSdkManager> m_manager;
    std::unique_ptr<CPaneGrid> m_grid;
    int m_login = 0;
    int m_factory = 0;
};

// Records the hub delivers to the user interface, on the hub thread.
class UiInbox
{
public:
    static int Callback(MdlMessage *record, void *user)
    {
        auto *self = static_cast<UiInbox *>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_records.append(*record);
        return 0;
    }
    QList<MdlMessage> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<MdlMessage> all = m_records;
        m_records.clear();
        return all;
    }
    QList<MdlMessage> Peek()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    // The first response with the sequence id, waited for.
    bool WaitResponse(quint32 seqId, MdlMessage *out, int timeoutMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (int i = 0; i < m_records.size(); ++i)
                    if (m_records[i].kind == MDL_KIND_RESPONSE && m_records[i].seqId == seqId) {
                        *out = m_records.takeAt(i);
                        return true;
                    }
            }
            QTest::qWait(5);
        }
        return false;
    }
    QList<MdlMessage> Notes(int key)
    {
        QList<MdlMessage> out;
        for (const MdlMessage &m : Peek())
            if (m.kind == MDL_KIND_NOTIFY && m.code == 7 && m.param[6] == key)
                out.append(m);
        return out;
    }

private:
    std::mutex m_mutex;
    QList<MdlMessage> m_records;
};

// The playback controller's records go to the hub, numbered on from *seq and
// kept in *posted under *mutex (all the caller's, outliving the routing).
inline void RoutePlaybackPosts(CLogicMdl *hub, std::mutex *mutex, QList<MdlMessage> *posted, quint32 *seq)
{
    CPlaybackHandle::GetInstance()->SetPoster([=](const MdlMessage &record) {
        MdlMessage m = record;
        {
            std::lock_guard<std::mutex> lock(*mutex);
            m.seqId = ++*seq;
            posted->append(m);
        }
        hub->PostRequest(&m);
    });
}

}  // namespace playbackfixture

#endif

// Shared set-up of the device controller's tests: simulated Rowan recorders logged in through the real hub, whose
// answers come back through the context's inbox and a result loop that dispatches them as the main window does;
// offscreen pane grids behind the 64 live and 9 alarm pane records; and journals of what the controller posted
// and what reached the main window's relays.
//
// Devices: 12 "gate" and 14 "yard" and 15 "dock" (devsim, two channels each), 13 never answers. Start steps the
// login queue until gate is logged in; that pass tries every queued device, so yard and dock are logged in too and
// 13 waits its pause in the queue. A test that needs a device not logged in logs it out and adds it again.
#ifndef DEVICEHANDLERIG_H
#define DEVICEHANDLERIG_H

#include "devsimfixture.h"
#include "devsimpicture.h"
#include "hubtestkit.h"

#include "alarms/alarmvideodlg.h"
#include "core/appcontext.h"
#include "core/handletable.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "hub/alarmhandle.h"
#include "hub/commandpost.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "hub/logindevicemdl.h"
#include "mainwindow/mainwidget.h"
#include "media/decodemanager.h"
#include "media/mediasdk.h"
#include "media/newplayer.h"

#include <panegrid.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One event of the journal: a record the controller posted, a record the result loop dispatched (and, once the
// controllers are done with it, handled), or a relay.
struct RigEvent
{
    enum Kind { Posted, Dispatched, Relay, Handled } kind;
    MdlMessage record;
    QString relay;
    QVariantList args;
};

class DeviceHandleRig
{
public:
    enum { Gate = 12, Away = 13, Yard = 14, Dock = 15 };

    static DeviceHandleRig *&Current()
    {
        static DeviceHandleRig *rig = nullptr;
        return rig;
    }

    // Empty on success.
    QString Start()
    {
        Current() = this;
        sim.reset(new CDevsimFixture);
        QString config;
        for (const char *name : {"gate", "yard", "dock"})
            config += QStringLiteral("[device %1]\nmake = rowan\npassword = good\nkind = DVR\nchannels = %2\n"
                                     "alarm-inputs = 1\nfps = 12\n%3").arg(QLatin1String(name)).arg(channels)
                          .arg(deviceLines.value(QLatin1String(name)));
        if (!sim->Start(config))
            return sim->Error();
        kit.reset(new HubTestKit({}, false, true));
        if (!kit->Ok())
            return kit->Error();
        QList<TestDevice> devices;
        const QList<QPair<int, QString>> named{{Gate, "gate"}, {Yard, "yard"}, {Dock, "dock"}};
        for (const auto &n : named) {
            TestDevice d{n.first, 0, sim->DeviceAddress(n.second).toUtf8()};
            d.port = sim->DevicePort(n.second);
            d.channels = channels;
            d.name = n.second.toUtf8();
            devices.append(d);
        }
        TestDevice away{Away, 0, "127.0.0.1"};
        away.port = 1;
        devices.append(away);
        kit->LoadDevices(devices);
        SetMediaSdkManager(kit->Sdk());
        NewPlayer::GetInstance();
        if (!CDecodeManager::GetInstance()->CreateChannels(CDecodeManager::MaxChannels))
            return QStringLiteral("no decode channels");
        live.reset(new CPaneGrid(nullptr, WND_TYPE_LIVE, 64));
        live->resize(640, 480);
        live->SetShowWndNo(4);
        live->show();
        alarm.reset(new CPaneGrid(nullptr, WND_TYPE_LIVE, 9));
        alarm->resize(480, 360);
        alarm->SetShowWndNo(4);
        alarm->show();
        CAppContext *ctx = CAppContext::GetInstance();
        for (int i = 0; i < CAppContext::LivePaneCount; ++i)
            ctx->SetLivePaneWindow(LivePane(i), 0, i);
        for (int i = 0; i < CAppContext::AlarmPaneCount; ++i)
            ctx->SetAlarmPaneWindow(AlarmPane(i), 0, i);

        CMainWidget::SetRelayProbe(&DeviceHandleRig::Probe);
        CDeviceHandle::GetInstance()->SetPoster(&DeviceHandleRig::PostAndLog);
        CConfigureHandle::GetInstance()->SetPoster(&DeviceHandleRig::PostAndLog);
        // The hub (made here, on this thread) hands its answers to the context's inbox.
        CCommandPost::ConnectHub(this);
        StartLoop();
        CDeviceHandle::GetInstance()->AddDevice(Gate);
        CDeviceHandle::GetInstance()->AddDevice(Yard);
        CDeviceHandle::GetInstance()->AddDevice(Dock);
        CDeviceHandle::GetInstance()->AddDevice(Away);
        if (!WaitFor([] { return CAppContext::GetInstance()->PendingCount() == 0; }))
            return QStringLiteral("devices not added");
        if (!LogIn(Gate))
            return QStringLiteral("gate did not log in");
        return QString();
    }

    void Stop()
    {
        StopLoop();
        CMainWidget::SetAlarmVideoDlg(nullptr);
        CMainWidget::SetEmapDlg(nullptr);
        CMainWidget::SetRtMonitorOption(nullptr);
        CAlarmHandle::ReleaseInstance();
        CAppContext::GetInstance()->ReleaseLogicMdl();
        CDeviceHandle::ReleaseInstance();
        CConfigureHandle::ReleaseInstance();
        CMainWidget::SetRelayProbe(nullptr);
        live.reset();
        alarm.reset();
        CDecodeManager::ReleaseInstance();
        SetMediaSdkManager(nullptr);
        kit.reset();
        sim.reset();
        Current() = nullptr;
    }

    void StartLoop()
    {
        loop.reset(new CResultLoop([this](const MdlMessage *request, const MdlMessage &record) {
            Log(RigEvent{RigEvent::Dispatched, record, QString(), {}});
            Busy busy(&handling);
            switch (MdlReceiverFor(record.kind, record.code)) {
            case MDL_TO_DEVICE_HANDLE:
                if (request)
                    CDeviceHandle::GetInstance()->OnResponse(*request, record);
                else
                    CDeviceHandle::GetInstance()->OnNotification(record);
                break;
            case MDL_TO_CONFIGURE_HANDLE:
                if (request)
                    CConfigureHandle::GetInstance()->OnResponse(*request, record);
                break;
            case MDL_TO_ALARM_HANDLE:
                CAlarmHandle::GetInstance()->PushMessage(&record);
                break;
            default:
                if (otherRecords)
                    otherRecords(request, record);
                break;
            }
            Log(RigEvent{RigEvent::Handled, record, QString(), {}});
        }));
        loop->Start();
    }

    void StopLoop()
    {
        if (loop)
            loop->Stop();
        loop.reset();
    }

    // Steps the login queue until the device is logged in.
    bool LogIn(int deviceId, int ms = 30000)
    {
        CLogicMdl *hub = CAppContext::GetInstance()->GetLogicMdl();
        auto *login = static_cast<CLoginDeviceMdl *>(hub->Module(MDL_MODULE_LOGIN));
        return WaitFor([&] {
            if (CDataManager::GetInstance()->GetLoginState(deviceId) == 2)
                return true;
            login->LoginQueueStep();
            return CDataManager::GetInstance()->GetLoginState(deviceId) == 2;
        }, ms);
    }

    // Runs the event loop (which paints the panes) until done holds.
    static bool WaitFor(const std::function<bool()> &done, int ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return done();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return true;
    }

    // ---- Journal ----
    static void Log(const RigEvent &event)
    {
        DeviceHandleRig *rig = Current();
        if (!rig)
            return;
        std::lock_guard<std::mutex> lock(rig->mutex);
        rig->events.push_back(event);
    }
    static void PostAndLog(const MdlMessage &record)
    {
        Log(RigEvent{RigEvent::Posted, record, QString(), {}});
        CCommandPost::PostCommand(record);
    }
    static void Probe(const char *relay, const QVariantList &args)
    {
        Log(RigEvent{RigEvent::Relay, MdlZeroed(), QString::fromLatin1(relay), args});
    }
    // A deep copy: the result loop keeps appending to the journal.
    std::vector<RigEvent> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
    }
    QList<MdlMessage> Records(RigEvent::Kind kind, int code = -1)
    {
        QList<MdlMessage> out;
        for (const RigEvent &e : Events())
            if (e.kind == kind && (code < 0 || e.record.code == code))
                out.append(e.record);
        return out;
    }
    QList<MdlMessage> Posted(int code = -1) { return Records(RigEvent::Posted, code); }
    QList<QVariantList> Relays(const QString &name)
    {
        QList<QVariantList> out;
        for (const RigEvent &e : Events())
            if (e.kind == RigEvent::Relay && e.relay == name)
                out.append(e.args);
        return out;
    }
    // The open answer (notification 3) for a pane of a kind (1 live, 2 alarm), waited for.
    bool WaitOpenAnswer(int pane, int displayKind, MdlMessage *out = nullptr, int ms = 30000)
    {
        return WaitFor([&] {
            for (const MdlMessage &m : Records(RigEvent::Dispatched, 3))
                if (m.param[3] == pane && (m.param[7] == 2) == (displayKind == 2)) {
                    if (out)
                        *out = m;
                    return true;
                }
            return false;
        }, ms);
    }
    // Waits until the controller has handled every answer it asked for and the result loop is idle.
    bool WaitSettled(int ms = 30000)
    {
        auto idle = [this] {
            return CAppContext::GetInstance()->PendingCount() == 0 &&
                   CAppContext::GetInstance()->UiMessageCount() == 0 && handling.load() == 0;
        };
        // Twice, a little apart: a record just taken from the inbox is not counted as handled yet.
        return WaitFor([&] {
            if (!idle())
                return false;
            QThread::msleep(30);
            return idle();
        }, ms);
    }

    // Opens a channel in a pane through the controller and waits for the answer; its result, 1000 when none came.
    int OpenAndWait(int deviceId, int channel, int pane, int kind, int stream = 1)
    {
        Clear();
        CDeviceHandle::GetInstance()->OpenVideo(deviceId, channel, stream, pane, kind);
        MdlMessage answer;
        if (!WaitOpenAnswer(pane, kind, &answer))
            return 1000;
        WaitSettled();
        return answer.param[1];
    }
    // Closes every pane as the live view would and waits for the modules' answers.
    bool CloseAllPanes()
    {
        for (int i = 0; i < CAppContext::LivePaneCount; ++i)
            if (Live(i).state != 0)
                CDeviceHandle::GetInstance()->CloseVideo(i, 1);
        for (int i = 0; i < CAppContext::AlarmPaneCount; ++i)
            if (Alarm(i).state != 0)
                CDeviceHandle::GetInstance()->CloseVideo(i, 2);
        return WaitSettled();
    }

    // ---- Panes ----
    QWidget *LivePane(int i) { return static_cast<QWidget *>(live->GetHWND(i)); }
    QWidget *AlarmPane(int i) { return static_cast<QWidget *>(alarm->GetHWND(i)); }
    // A copy of a pane record's fields, taken under the pane lock.
    struct PaneView
    {
        int state, playState, displayKind, deviceId, channel, streamType, reconnecting;
        QString title;
    };
    static PaneView View(CPlayWndInfo *p)
    {
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        return PaneView{p->state, p->playState, p->DisplayKind, p->deviceId, p->channel, p->streamType,
                        p->reconnecting, p->title};
    }
    static PaneView Live(int i) { return View(CAppContext::GetInstance()->GetLivePane(i)); }
    static PaneView Alarm(int i) { return View(CAppContext::GetInstance()->GetAlarmPane(i)); }
    // Device simulation patterns: channel c draws c + 1 stripes; none while the pane shows no picture.
    static bool ShowsStripes(QWidget *pane, int stripes) { return Stripes(pane) == stripes; }
    static int Stripes(QWidget *pane) { return devsim::StripesIn(pane->grab().toImage()); }

    // Channels of each simulated recorder; set before Start.
    int channels = 2;
    // More lines of a simulated recorder's section, by its name ("gate", "yard", "dock"); set before Start.
    QMap<QString, QString> deviceLines;
    std::unique_ptr<CDevsimFixture> sim;
    std::unique_ptr<HubTestKit> kit;
    std::unique_ptr<CPaneGrid> live;
    std::unique_ptr<CPaneGrid> alarm;
    std::unique_ptr<CResultLoop> loop;
    // Receives, on the result loop, the records none of the controllers above takes; set it before Start.
    std::function<void(const MdlMessage *request, const MdlMessage &record)> otherRecords;
    // Records the result loop is handling right now (taken from the inbox, not yet done).
    std::atomic<int> handling{0};
    struct Busy
    {
        explicit Busy(std::atomic<int> *c) : count(c) { ++*count; }
        ~Busy() { --*count; }
        std::atomic<int> *count;
    };
    std::mutex mutex;
    std::vector<RigEvent> events;
};

#endif

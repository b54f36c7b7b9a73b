#include "logindevicemdl.h"
#include "logindevicekinds.h"

#include "addresswatch.h"
#include "ddnsquery.h"
#include "debugout.h"
#include "devicecutoff.h"
#include "hostlookup.h"
#include "hubdevice.h"
#include "hubenvironment.h"
#include "loginworkers.h"
#include "logoutbatch.h"
#include "resourcelimits.h"
#include "shownpanes.h"

#include "data/datamanager.h"
#include "media/mediasdk.h"
#include "media/netsdkinterface.h"
#include "media/sdkmanager.h"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

using namespace logindevice;

namespace {

// How long a close lets a login under way finish before it cuts the adapters' logins off.
constexpr unsigned long kLoginGraceMs = 300;

CLoginQueue::Limits PlannedLimits()
{
    const platform::ResourceLimits got = platform::CurrentResourceLimits();
    return CLoginQueue::Limits::ForResources(got.openFiles, got.threads);
}

} // namespace

CLoginDeviceMdl::CLoginDeviceMdl(CLogicMdl *hub)
    : CProcessBase(hub, false, MDL_MODULE_LOGIN),
      m_queue(PlannedLimits()),
      // The queue bounds the attempts; the threads that have just ended one are the margin.
      m_workers(new CLoginWorkers(LoginsAtOnce, GetHubEnvironment().loginThreads > 0
                                                    ? GetHubEnvironment().loginThreads
                                                    : m_queue.PlaceLimits().places + m_queue.PlaceLimits().hung +
                                                          LoginsAtOnce)),
      // Log-outs that look hung take the places kept for hung attempts, by the queue's clock.
      m_logouts(new CLogoutBatch({}, LogoutThreads,
                                 CLogoutBatch::HungPlaces{m_queue.PlaceLimits().hungLogouts, LogoutHungMs,
                                                          &HubSteadyMs})),
      m_watch(new CAddressWatch(CWatchSchedule::Limits::ForResources(platform::CurrentResourceLimits().openFiles),
                                [this](int deviceId, CWatchSchedule::Answer before, CWatchSchedule::Answer now) {
                                    OnAddressAnswer(deviceId, before, now);
                                }))
{
    OutputDebugText(QStringLiteral("login queue: %1 places for attempts (%2 kept for the panes' devices and those "
                                   "logged in lately, %3 for devices the watch cannot see), %4 more for attempts "
                                   "that look hung")
                        .arg(m_queue.PlaceLimits().places)
                        .arg(m_queue.PlaceLimits().kept)
                        .arg(m_queue.PlaceLimits().unwatched)
                        .arg(m_queue.PlaceLimits().hung));
    OutputDebugText(QStringLiteral("address watch: %1 checks at once").arg(m_watch->SocketLimits().sockets));
    CSdkManager *sdk = HubSdkManager();
    for (CNetSdkInterface *adapter = sdk->FirstNetSdk(); adapter; adapter = sdk->NextNetSdk()) {
        m_adapterContexts.emplace_back(new AdapterContext{this, adapter->GetFac()});
        m_adapters.push_back(adapter);
    }
    // A close cuts off the adapters the sessions' stops go through too (in the program they are the same).
    std::vector<CNetSdkInterface *> cutOff = m_adapters;
    for (CNetSdkInterface *adapter : MediaSdkManager()->NetSdks())
        if (std::find(cutOff.begin(), cutOff.end(), adapter) == cutOff.end())
            cutOff.push_back(adapter);
    m_cutOff = std::make_shared<CDeviceCutOff>(cutOff);
    for (size_t i = 0; i < m_adapters.size(); ++i) {
        void *user = m_adapterContexts[i].get();
        m_adapters[i]->SetMessageCallback(CALLBACK_DISCONNECT, reinterpret_cast<void *>(&OnDeviceDisconnect), user);
        m_adapters[i]->SetMessageCallback(CALLBACK_ALARM, reinterpret_cast<void *>(&OnAlarmMessage), user);
    }
    if (GetHubEnvironment().helperThreads)
        StartHelperThreads();
}

CLoginDeviceMdl::~CLoginDeviceMdl()
{
    LogoutAll(-1);
}

void CLoginDeviceMdl::StartHelperThreads()
{
    m_helpersStop = false;
    m_loginThread.SetThreadFunc(&CLoginDeviceMdl::LoginThreadProc, this);
    m_loginThread.start(QThread::InheritPriority);
    m_alarmThread.SetThreadFunc(&CLoginDeviceMdl::AlarmQueueThreadProc, this);
    m_alarmThread.start(QThread::InheritPriority);
    m_timeoutThread.SetThreadFunc(&CLoginDeviceMdl::AlarmTimeoutThreadProc, this);
    m_timeoutThread.start(QThread::InheritPriority);
    // Without it, returns wait for the queue's pass.
    m_watch->Start();
}

int CLoginDeviceMdl::AlarmQueueThreadProc(void *self)
{
    CLoginDeviceMdl *mdl = static_cast<CLoginDeviceMdl *>(self);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mdl->m_helpersMutex);
            if (mdl->m_helpersStop)
                return 0;
        }
        if (!mdl->ProcessAlarmMessage() && !mdl->SleepUnlessStopped(1000))
            return 0;
    }
}

int CLoginDeviceMdl::AlarmTimeoutThreadProc(void *self)
{
    CLoginDeviceMdl *mdl = static_cast<CLoginDeviceMdl *>(self);
    do
        mdl->ScanAlarmTimeouts();
    while (mdl->SleepUnlessStopped(1000));
    return 0;
}

int CLoginDeviceMdl::LoginThreadProc(void *self)
{
    static_cast<CLoginDeviceMdl *>(self)->LoginQueueLoop();
    return 0;
}

void CLoginDeviceMdl::LoginQueueLoop()
{
    qint64 lostScanAt = -1;
    for (;;) {
        const qint64 now = HubSteadyMs();
        if (lostScanAt < 0 || now - lostScanAt >= 1000) {
            lostScanAt = now;
            std::vector<LostLogout> logouts;
            {
                std::lock_guard<std::mutex> lock(m_loginQueueMutex);
                logouts = QueueLostDevicesLocked(now);
                SyncWatchLocked();
            }
            RunLostLogouts(logouts);
        }
        m_logouts->LookAgain();
        StartDueLogins(now);
        // Woken by an attempt's return or a new entry; otherwise a look a tenth of a second, for pauses that end.
        std::unique_lock<std::mutex> lock(m_helpersMutex);
        m_helpersWake.wait_for(lock, std::chrono::milliseconds(100),
                               [this] { return m_helpersStop || m_dispatchWanted; });
        m_dispatchWanted = false;
        if (m_helpersStop)
            return;
    }
}

void CLoginDeviceMdl::WakeDispatcher()
{
    {
        std::lock_guard<std::mutex> lock(m_helpersMutex);
        m_dispatchWanted = true;
    }
    m_helpersWake.notify_all();
}

void CLoginDeviceMdl::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_helpersMutex);
        m_helpersStop = true;
    }
    m_helpersWake.notify_all();
    m_workers->RequestStop();
    m_watch->RequestStop();
    CProcessBase::RequestStop();
}

void CLoginDeviceMdl::StopHelperThreads()
{
    {
        std::lock_guard<std::mutex> lock(m_helpersMutex);
        m_helpersStop = true;
    }
    m_helpersWake.notify_all();
    // The queue's thread and the watch's wait on no device.
    m_loginThread.wait();
    m_watch->Stop();
    // A login under way to a device that does not answer would hold the close for its whole wait. It is cut off
    // again while it goes on: it may have entered its adapter just as the cut-off came.
    m_workers->RequestStop();
    if (!m_workers->Wait(int(kLoginGraceMs))) {
        CutOffLogins();
        while (!m_workers->Wait(int(kLoginGraceMs)))
            m_cutOff->CutOff();
    }
    m_alarmThread.wait();
    m_timeoutThread.wait();
}

bool CLoginDeviceMdl::Stop(int waitMs)
{
    QElapsedTimer clock;
    clock.start();
    const bool moduleEnded = StopModuleThread(waitMs);
    // The helpers were asked with the module's thread; they get what is left of the bound. One of them in a login
    // is cut off as the module's thread is.
    const auto left = [&] { return waitMs < 0 ? ULONG_MAX : (unsigned long)(qMax<qint64>(0, waitMs - clock.elapsed())); };
    const auto leftMs = [&] { return int(qMin<unsigned long>(left(), INT_MAX)); };
    bool helpersEnded = m_loginThread.wait(left());
    m_watch->Stop(); // within a round of its own: it waits on no device
    m_workers->RequestStop();
    bool workersEnded = m_workers->Wait(qMin(leftMs(), int(kLoginGraceMs)));
    if (!workersEnded) {
        CutOffLogins();
        if (waitMs < 0) {
            while (!m_workers->Wait(int(kLoginGraceMs)))
                m_cutOff->CutOff();
            workersEnded = true;
        } else {
            // One that does not end within the bound is left running: its owner is counted as left, never joined.
            workersEnded = m_workers->Wait(leftMs());
        }
    }
    helpersEnded = workersEnded && helpersEnded;
    helpersEnded = m_alarmThread.wait(left()) && helpersEnded;
    helpersEnded = m_timeoutThread.wait(left()) && helpersEnded;
    return moduleEnded && helpersEnded;
}

bool CLoginDeviceMdl::StopModuleThread(int waitMs)
{
    // A login asked for (202) runs on this module's own thread: it is cut off as the queue's is.
    if (CProcessBase::Stop(waitMs >= 0 ? qMin(waitMs, int(kLoginGraceMs)) : int(kLoginGraceMs))
        || (waitMs >= 0 && waitMs <= int(kLoginGraceMs)))
        return !isRunning();
    CutOffLogins();
    if (waitMs >= 0)
        return CProcessBase::Stop(waitMs);
    while (!CProcessBase::Stop(int(kLoginGraceMs)))
        m_cutOff->CutOff();
    return true;
}

void CLoginDeviceMdl::CutOffLogins()
{
    // After a short grace every adapter's logins are cut off (the module ends them all anyway): the attempt fails
    // at once rather than wait for its device, and no login goes on into an adapter afterwards.
    OutputDebugText(QStringLiteral("login module: cutting off the logins under way"));
    m_cutOff->CutOff();
}

std::shared_ptr<CDeviceCutOff> CLoginDeviceMdl::DeviceCutOff() const
{
    return m_cutOff;
}

bool CLoginDeviceMdl::SleepUnlessStopped(int ms)
{
    std::unique_lock<std::mutex> lock(m_helpersMutex);
    m_helpersWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_helpersStop; });
    return !m_helpersStop;
}

int CLoginDeviceMdl::MapLoginMode(int addressKind)
{
    switch (addressKind) {
    case 3:
        return 1;
    case 4:
        return 2;
    case 5:
        return 3;
    default:
        return 0;
    }
}

quint64 CLoginDeviceMdl::LoginSettingsKey(const DEVICE_INFO &device)
{
    // What a login is made with: the make, the address kind and what reaches the device (a DDNS device's address is
    // its id, the answer written into it being the server's), the credentials. A hash (FNV-1a): cheap enough to be
    // taken for every device refusing its password at each look of the queue.
    quint64 key = 14695981039346656037ULL;
    const auto add = [&key](const char *bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            key ^= quint8(bytes[i]);
            key *= 1099511628211ULL;
        }
        key ^= 0xff; // ends the field: "ab"+"c" and "a"+"bc" differ
        key *= 1099511628211ULL;
    };
    const auto addText = [&add](const char *text, size_t size) { add(text, qstrnlen(text, uint(size))); };
    const qint32 numbers[] = {device.DevFac, device.bIp, device.bIp == 2 ? 0 : device.Port};
    add(reinterpret_cast<const char *>(numbers), sizeof numbers);
    if (device.bIp == 2)
        addText(device.MAC, sizeof device.MAC);
    else
        addText(device.Adress, sizeof device.Adress);
    addText(device.UserName, sizeof device.UserName);
    addText(device.PassWord, sizeof device.PassWord);
    return key;
}

int CLoginDeviceMdl::LoginDevice(int deviceId, bool *infoChanged, int *loginError, quint64 *settingsKey)
{
    if (loginError)
        *loginError = KOVO_LOGIN_ERROR_UNKNOWN;
    CDataManager *dm = CDataManager::GetInstance();
    if (!dm)
        return -1;
    DeviceRef device(dm->GetDevice(deviceId));
    if (!device)
        return -1;
    const int mode = MapLoginMode(device->bIp);

    if (device->bIp == 2) {
        struct Query
        {
            bool found = false;
            DdnsQueryAnswer answer;
        } query;
        const std::string ddnsId(device->MAC, qstrnlen(device->MAC, sizeof device->MAC));
        // The query may wait seconds for its server; a close does not wait for it, and the query gives up at the
        // cut-off, so that its thread is joined before the program ends.
        const bool answered = m_cutOff->Await<Query>(
            [ddnsId](const std::atomic<bool> &cutOff) {
                Query q;
                std::memset(&q.answer, 0, sizeof q.answer);
                int errorIndex = 0;
                q.found = DdnsQueryDeviceAddress(DdnsGetSettings(), ddnsId.c_str(), &q.answer, &errorIndex, &cutOff);
                return q;
            },
            &query);
        if (!answered || !query.found)
            return -2;
        const DdnsQueryAnswer &answer = query.answer;
        DEVICE_INFO changed;
        changed.Assign(*device.get());
        answer.CopyAddress(changed.Adress, sizeof changed.Adress);
        changed.Port = answer.DevicePort();
        // Through the manager, so that the address index stays exact.
        if (dm->ModifyDevice(deviceId, &changed) != 0)
            return -2;
    }

    // The settings this login is made with: an edit during it is seen at the take-in (its notice may come later),
    // and the device logged in again with the new ones.
    DEVICE_INFO used;
    used.Assign(*device.get());
    if (settingsKey)
        *settingsKey = LoginSettingsKey(used);
    CNetSdkInterface *adapter = HubSdkManager()->GetNetSdk(used.DevFac);
    if (!adapter) {
        OutputDebugText(LoginLog(), QStringLiteral("con't find the netmodule----%1").arg(device->DevFac));
        return -1;
    }
    if (dm->GetLoginState(deviceId) == 2)
        return 1;

    char address[64] = {};
    if (used.bIp == 1) {
        // The system's resolver may wait seconds; a close does not wait for it, and the look-up gives up at the
        // cut-off, so that its thread is joined before the program ends.
        const QString name = QString::fromUtf8(used.Adress, int(qstrnlen(used.Adress, sizeof used.Adress)));
        QString found;
        if (!m_cutOff->Await<QString>(
                [name](const std::atomic<bool> &cutOff) { return platform::LookupHostAddress(name, &cutOff); }, &found))
            return -2;
        const QByteArray resolved = found.toUtf8();
        std::memcpy(address, resolved.constData(), size_t(qMin(resolved.size(), int(sizeof address) - 1)));
        if (!resolved.isEmpty()) {
            // The watch checks the name's device there: it looks no name up.
            std::lock_guard<std::mutex> lock(m_loginQueueMutex);
            m_resolvedNames[deviceId] = resolved;
        }
    } else {
        std::memcpy(address, used.Adress, qstrnlen(used.Adress, sizeof address - 1));
    }

    DevInfo info;
    std::memset(&info, 0, sizeof info);
    info.nChannels = device->TotalChannel;
    info.nAlarmIn = device->AlarmChannel;
    info.nAlarmOut = device->AlarmOutChannel;
    info.nIpChannels = device->DigitChannel;
    info.nDevType = device->DevType;
    info.byDevFlag2 = device->DevFlag2;
    info.byDevFlag1 = device->DevFlag1;
    char user[sizeof device->UserName + 1] = {};
    char password[sizeof device->PassWord + 1] = {};
    std::memcpy(user, used.UserName, sizeof used.UserName);
    std::memcpy(password, used.PassWord, sizeof used.PassWord);
    // A close cut the logins off while this one looked its device up: it never enters the adapter.
    if (m_cutOff->IsCutOff())
        return -2;
    const CEarlyLosses<LoginKey>::Ticket ticket = m_earlyLosses.Begin();
    const int handle = adapter->LoginDevice(address, used.Port, user, password, &info, mode);
    std::memset(password, 0, sizeof password);
    // Some adapters answer a refused login with -1: only a positive handle is one.
    if (handle <= 0) {
        if (loginError)
            *loginError = info.nLoginError;
        return -2;
    }

    // The configuration is read before the take-in (adapter calls, no lock held) and written with it.
    ChannelNameBlock names;
    std::memset(&names, 0, sizeof names);
    const bool namesRead = adapter->GetDevConfig(handle, 1, -1, nullptr, &names, -1, 0, false);
    TalkFormatList talk;
    std::memset(&talk, 0, sizeof talk);
    const bool talkRead = adapter->GetDevConfig(handle, 2, -1, nullptr, &talk, 1000, 0, false);

    // A device type that changed is stored again too: it decides whether the tree lists the device's channels.
    const int devType = LoggedInType(device->DevType, info.nDevType, info.nChannels);
    const bool changed = device->TotalChannel != info.nChannels || device->AlarmChannel != info.nAlarmIn ||
                         device->DevType != devType;

    // A loss told since the adapter's login began found no device by this handle: the login failed, and the
    // queue makes it again. Taken in under the queue's lock, which a loss's answer (206) holds for its check and
    // writes. A device deleted meanwhile (no longer listed, or its attempt told so) takes nothing in.
    std::unique_lock<std::mutex> queueLock(m_loginQueueMutex);
    DeviceRef listed(dm->GetDevice(deviceId));
    const bool gone = !listed || listed.get() != device.get() || m_queue.Forgotten(deviceId);
    const bool lost = m_earlyLosses.TakeIn(LoginKey(adapter->GetFac(), handle), ticket, [&](bool lostAlready) {
        if (gone)
            return;
        device->TotalChannel = info.nChannels;
        device->AlarmChannel = info.nAlarmIn;
        device->AlarmOutChannel = info.nAlarmOut;
        device->DiskNum = info.nDisks;
        device->DigitChannel = info.nIpChannels;
        device->DevValue = info.nDevValue;
        device->DevType = devType;
        device->DevFlag2 = info.byDevFlag2;
        device->DevFlag1 = info.byDevFlag1;
        if (namesRead)
            dm->SetChannelNames(deviceId, &names);
        if (talkRead)
            dm->SetStreamInfo(deviceId, &talk);
        if (lostAlready)
            return;
        {
            std::lock_guard<std::mutex> handedOut(m_handedOutMutex);
            m_handedOut[deviceId] = LoginKey(adapter->GetFac(), handle);
        }
        dm->SetLoginHandle(deviceId, handle);
        dm->SetLoginState(deviceId, 2);
    });
    // Seen lost before this login: a later loss is timed from its own moment.
    if (!gone)
        m_lostUnqueued.erase(deviceId);
    if (!gone && !lost && m_queue.TookIn(deviceId, LoginSettingsKey(used), LoginSettingsKey(*listed.get())))
        OutputDebugText(LoginLog(), QStringLiteral("login %1 of device %2 was made with its old settings: made again").arg(handle).arg(deviceId));
    queueLock.unlock();
    if (gone) {
        OutputDebugText(LoginLog(), QStringLiteral("login %1 of device %2, deleted meanwhile, is logged out").arg(handle).arg(deviceId));
        adapter->Logout(handle);
        return -1;
    }
    if (infoChanged)
        *infoChanged = changed;
    if (lost) {
        OutputDebugText(LoginLog(), QStringLiteral("login %1 lost before it was finished").arg(handle));
        adapter->Logout(handle);
        if (loginError)
            *loginError = KOVO_LOGIN_ERROR_NO_ANSWER;
        return -2;
    }
    ResetAlarmState(deviceId);
    if (changed)
        NotifyInfoChanged(deviceId);
    return 0;
}

int CLoginDeviceMdl::LoggedInType(int storedType, int reportedType, int reportedChannels)
{
    const auto camera = [](int type) { return type == 2 || type == 3; };
    // An adapter may class a one-channel device with the recorders (a video server): it is listed as one entry
    // still, as the user or the search stored it.
    if (camera(storedType) && !camera(reportedType) && reportedChannels <= 1)
        return storedType;
    return reportedType;
}

int CLoginDeviceMdl::LoginQueuedDevice(int deviceId, int *loginError, quint64 *settingsKey)
{
    bool changed = false;
    ++m_loginsUnderWay;
    const int result = LoginDevice(deviceId, &changed, loginError, settingsKey);
    --m_loginsUnderWay;
    return result;
}

void CLoginDeviceMdl::QueueAgainLocked(int deviceId, qint64 since)
{
    const qint64 now = since >= 0 ? since : HubSteadyMs();
    qint64 notBefore = 0;
    if (!m_queue.QueueAgain(deviceId, now, &notBefore)) {
        OutputDebugText(LoginLog(), QStringLiteral("login queue: device %1 is queued already").arg(deviceId));
        return;
    }
    m_lostUnqueued.erase(deviceId);
    // Edited while it was logged in or lost: tried with its new settings at once.
    if (m_editedUnqueued.erase(deviceId) != 0)
        m_queue.Prompt(deviceId);
    if (notBefore != 0)
        OutputDebugText(LoginLog(), QStringLiteral("login queue: device %1 was lost soon after its login: tried again in %2 ms")
                            .arg(deviceId)
                            .arg(notBefore - now));
}

void CLoginDeviceMdl::QueueLoggedOutLocked(int deviceId, qint64 since)
{
    CDataManager *dm = CDataManager::GetInstance();
    DeviceRef device(dm ? dm->GetDevice(deviceId) : nullptr);
    // Deleted, or logged in or out since: nothing is left to queue.
    if (!device || device->LoginHandle != 0 || dm->GetLoginState(deviceId) != 3)
        return;
    QueueAgainLocked(deviceId, since);
}

std::vector<CLoginDeviceMdl::LostLogout> CLoginDeviceMdl::QueueLostDevicesLocked(qint64 now)
{
    std::vector<LostLogout> logouts;
    QueueOverdueLogoutsLocked(now);
    CDataManager *dm = CDataManager::GetInstance();
    if (!dm)
        return logouts;
    std::map<int, qint64> stillLost;
    for (int deviceId : dm->GetDeviceIds()) {
        // A lost device is queued, being tried, or its loss not answered yet.
        if (dm->GetLoginState(deviceId) != 3 || m_queue.QueuedOrUnderWay(deviceId) || m_loggingOut.count(deviceId) != 0)
            continue; // a log-out under way queues its device once it has returned
        DeviceRef device(dm->GetDevice(deviceId));
        CNetSdkInterface *adapter = device ? HubSdkManager()->GetNetSdk(device->DevFac) : nullptr;
        if (!adapter)
            continue; // a login could not be tried
        const auto seen = m_lostUnqueued.find(deviceId);
        const qint64 since = seen == m_lostUnqueued.end() ? now : seen->second;
        if (now - since < LostUnqueuedMs) {
            stillLost.emplace(deviceId, since);
            continue;
        }
        const int handle = device->LoginHandle;
        OutputDebugText(LoginLog(), QStringLiteral("login queue: device %1 lost %2 ms ago was not queued (login %3): queued now")
                            .arg(deviceId)
                            .arg(now - since)
                            .arg(handle));
        // The device no longer holds the handle, so neither the queue nor a late answer to its loss notice logs it
        // out again; it is queued once its log-out has returned (a login made before might get that very handle).
        dm->SetLoginHandle(deviceId, 0);
        ChannelStateValues reset{};
        reset.values[3] = 1; // answered: nothing waits for an open any more
        dm->SetDeviceChannelStates(deviceId, reset);
        ResetAlarmState(deviceId);
        if (handle != 0) {
            CNetSdkInterface *gave = HandedOutAdapter(deviceId, handle, device->DevFac);
            ForgetHandedOut(deviceId, handle);
            logouts.push_back(
                LostLogout{deviceId, gave ? gave : adapter, handle, true, now, NoteLostLogoutLocked(deviceId, now)});
        } else {
            QueueAgainLocked(deviceId);
        }
    }
    m_lostUnqueued.swap(stillLost);
    return logouts;
}


void CLoginDeviceMdl::LoginQueueStep()
{
    const qint64 passStart = HubSteadyMs();
    std::unique_lock<std::mutex> lock(m_loginQueueMutex);
    const std::vector<LostLogout> logouts = QueueLostDevicesLocked(passStart);
    SyncWatchLocked();
    lock.unlock();
    RunLostLogouts(logouts);
    // The lost devices' log-outs first: each queues its device once it has returned, or once it looks hung by the
    // queue's clock (read again as the wait goes on).
    for (;;) {
        const qint64 now = HubSteadyMs();
        m_logouts->LookAgain();
        lock.lock();
        QueueOverdueLogoutsLocked(now);
        if (m_loggingOut.empty())
            break;
        m_workReturned.wait_for(lock, std::chrono::milliseconds(20));
        lock.unlock();
    }
    // However many devices fail, each is tried again once its own pause is over: a failed attempt pauses its entry
    // past this pass, so the pass ends.
    for (;;) {
        lock.unlock();
        const int started = HelpersStopping() ? 0 : StartDueLogins(passStart);
        lock.lock();
        if (started == 0 && m_queue.UnderWayCount() == 0)
            return;
        const int underWay = m_queue.UnderWayCount();
        m_workReturned.wait(lock, [&] { return m_queue.UnderWayCount() < underWay || m_queue.UnderWayCount() == 0; });
    }
}

bool CLoginDeviceMdl::HelpersStopping()
{
    std::lock_guard<std::mutex> lock(m_helpersMutex);
    return m_helpersStop;
}

int CLoginDeviceMdl::StartDueLogins(qint64 dueBy)
{
    const qint64 now = HubSteadyMs();
    std::vector<MdlMessage> unanswered;
    std::vector<int> failed;
    int started = 0;
    // The devices the panes wait for go first: read before the queue's lock, never waiting for the panes' own.
    std::vector<int> shown;
    const bool shownRead = ReadShownDevices(&shown);
    {
        std::lock_guard<std::mutex> lock(m_loginQueueMutex);
        if (shownRead)
            m_queue.SetShown(shown);
        EndRefusedPausesLocked();
        const std::vector<LoginQueueEntry> due = m_queue.TakeDue(now, dueBy);
        CLoginWorkers::Ran ran = CLoginWorkers::Ran::Yes;
        for (; started < int(due.size()); ++started) {
            const int deviceId = due[size_t(started)].deviceId;
            const bool byRequest = due[size_t(started)].requested;
            ran = m_workers->Run([this, deviceId, byRequest] { RunAttempt(deviceId, byRequest); });
            if (ran != CLoginWorkers::Ran::Yes)
                break;
        }
        if (started == int(due.size()))
            return started;
        std::vector<int> notBegun;
        for (size_t i = size_t(started); i < due.size(); ++i)
            notBegun.push_back(due[i].deviceId);
        if (ran != CLoginWorkers::Ran::NoThread) {
            // The module ends, or every login thread is taken (one comes free as its attempt returns): nothing was
            // tried, and the rest keep their places and what the queue knows of them.
            m_queue.Unstart(notBegun);
            return started;
        }
        // No thread from the system: those attempts fail, told, and their entries wait their pause.
        for (int deviceId : notBegun) {
            OutputDebugText(QStringLiteral("login queue: no thread for the login of device %1; tried again after its "
                                           "pause")
                                .arg(deviceId));
            failed.push_back(deviceId);
            m_queue.End(deviceId, -2, now);
            const auto noted = m_notedRequests.find(deviceId);
            if (noted != m_notedRequests.end()) {
                for (const MdlMessage &request : noted->second)
                    unanswered.push_back(request);
                m_notedRequests.erase(noted);
            }
        }
    }
    for (int deviceId : failed)
        NotifyQueueLogin(deviceId, -2, KOVO_LOGIN_ERROR_UNKNOWN);
    for (const MdlMessage &request : unanswered)
        AnswerLogin(request, -2, KOVO_LOGIN_ERROR_UNKNOWN);
    return started;
}

CLoginQueue::Limits CLoginDeviceMdl::LoginLimits() const
{
    std::lock_guard<std::mutex> lock(m_loginQueueMutex);
    return m_queue.PlaceLimits();
}

int CLoginDeviceMdl::LogoutsUnderWay() const
{
    return m_logouts->Running();
}

int CLoginDeviceMdl::LogoutThreadsRunning() const
{
    return m_logouts->Threads();
}

int CLoginDeviceMdl::LoginsUnderWay() const
{
    std::lock_guard<std::mutex> lock(m_loginQueueMutex);
    return m_queue.UnderWayCount();
}

void CLoginDeviceMdl::RunAttempt(int deviceId, bool byRequest)
{
    int loginError = KOVO_LOGIN_ERROR_UNKNOWN;
    quint64 settingsKey = 0;
    const int result = LoginQueuedDevice(deviceId, &loginError, &settingsKey);
    const bool passwordRefused = result == -2 && loginError == KOVO_LOGIN_ERROR_PASSWORD;
    // Nobody waits for an answer to the queue's attempts: the user interface hears of each one, so that
    // a login is told once and a refusal says why.
    if (!byRequest && result != 1)
        NotifyQueueLogin(deviceId, result, loginError);
    {
        std::lock_guard<std::mutex> lock(m_loginQueueMutex);
        const qint64 now = HubSteadyMs();
        const CLoginQueue::Ended ended = m_queue.End(deviceId, result, now, passwordRefused);
        // A refused password's pause lasts while the settings it was refused with do.
        if (ended.queued && m_queue.PasswordPaused(deviceId, now)) {
            m_refusedSettings[deviceId] = settingsKey;
            LoginQueueEntry entry;
            m_queue.Find(deviceId, &entry, false);
            OutputDebugText(QStringLiteral("login queue: device %1 refused its user name or password: tried again in "
                                           "%2 s, or at once when its settings change")
                                .arg(deviceId)
                                .arg(entry.pauseMs / 1000));
        } else {
            m_refusedSettings.erase(deviceId);
        }
        std::vector<MdlMessage> requests;
        const auto noted = m_notedRequests.find(deviceId);
        if (noted != m_notedRequests.end()) {
            requests.swap(noted->second);
            m_notedRequests.erase(noted);
        }
        if (ended.found && !ended.deleted) {
            if (ended.queued)
                m_lostUnqueued.erase(deviceId);
            // The requests this attempt answers: the one that asked for it gets its result; one that came while
            // the queue's attempt (or a request's) was under way hears that the device is logged in, as the
            // login itself was told already.
            for (size_t i = 0; i < requests.size(); ++i)
                AnswerLogin(requests[i], result == 0 && (!byRequest || i > 0) ? 1 : result, loginError);
            if (result >= 0)
                NotifyDeviceState(deviceId, 0);
            if (result == 0 && ended.edited)
                ReloginEditedLocked(deviceId);
        } else {
            for (const MdlMessage &request : requests)
                AnswerLogin(request, -1, KOVO_LOGIN_ERROR_UNKNOWN);
        }
        m_workReturned.notify_all();
    }
    WakeDispatcher();
}

void CLoginDeviceMdl::AnswerLogin(const MdlMessage &request, int result, int loginError)
{
    MdlMessage response = MdlZeroed();
    MakeResponse(request, &response, result);
    // A refusal the adapter explained carries its reason, for the user's notice.
    if (result < 0)
        response.param[LoginErrorWord] = loginError;
    SendMsg(&response);
}

std::vector<CLoginDeviceMdl::LoginQueueEntry> CLoginDeviceMdl::LoginQueue() const
{
    std::lock_guard<std::mutex> lock(m_loginQueueMutex);
    return m_queue.Snapshot();
}

bool CLoginDeviceMdl::QueueSees(int deviceId) const
{
    std::lock_guard<std::mutex> lock(m_loginQueueMutex);
    return m_queue.Watched(deviceId);
}

bool CLoginDeviceMdl::QueueShows(int deviceId) const
{
    std::lock_guard<std::mutex> lock(m_loginQueueMutex);
    return m_queue.Shown(deviceId);
}

int CLoginDeviceMdl::HandleRequest(const MdlMessage &record)
{
    if (record.code == 202)
        return HandelLoginDevice(record);
    return -1;
}

int CLoginDeviceMdl::HandelLoginDevice(const MdlMessage &record)
{
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    OutputDebugText(LoginLog(), QStringLiteral("CLoginDeviceMdl::HandelLoginDevice--%1").arg(deviceId));
    {
        std::lock_guard<std::mutex> lock(m_loginQueueMutex);
        EndRefusedPausesLocked();
        // A device refusing its user name or password is not tried again for a request either (a camera locks the
        // account): the answer says why, until its settings change or its pause is over.
        if (!m_queue.UnderWay(deviceId) && m_queue.PasswordPaused(deviceId, HubSteadyMs())) {
            AnswerLogin(record, -2, KOVO_LOGIN_ERROR_PASSWORD);
            return 0;
        }
        // An attempt under way for the device answers this request too, once it returns: noted, never waited for,
        // so that this thread answers the other requests meanwhile. A queued device is tried at once, its pause
        // or no, on a login thread; when every place is taken, it is the first to begin once one is free.
        const bool underWay = m_queue.UnderWay(deviceId);
        if (underWay || m_queue.Queued(deviceId)) {
            m_notedRequests[deviceId].push_back(record);
            if (underWay || m_queue.Requested(deviceId))
                return 0;
            if (!m_queue.StartRequested(deviceId, HubSteadyMs())) {
                OutputDebugText(LoginLog(), QStringLiteral("login queue: device %1 asked for; it waits for a place").arg(deviceId));
                return 0;
            }
            const CLoginWorkers::Ran ran = m_workers->Run([this, deviceId] { RunAttempt(deviceId, true); });
            if (ran == CLoginWorkers::Ran::Yes)
                return 0;
            if (ran == CLoginWorkers::Ran::AtCap) {
                // Every login thread is taken: the request waits for one as for a place, first once one is free.
                m_queue.Unstart({deviceId});
                return 0;
            }
            m_notedRequests.erase(deviceId);
            if (ran == CLoginWorkers::Ran::Stopping) {
                // The module ends: the entry stays queued.
                m_queue.Unstart({deviceId});
                AnswerLogin(record, -1, KOVO_LOGIN_ERROR_UNKNOWN);
                return 0;
            }
            OutputDebugText(QStringLiteral("login queue: no thread for the login of device %1; tried again after its "
                                           "pause")
                                .arg(deviceId));
            m_queue.End(deviceId, -2, HubSteadyMs());
            AnswerLogin(record, -2, KOVO_LOGIN_ERROR_UNKNOWN);
            return 0;
        }
    }
    CDataManager *dm = CDataManager::GetInstance();
    const int result = dm && dm->GetLoginState(deviceId) == 2 ? 1 : -1;
    if (result < 0)
        return result;
    AnswerLogin(record, result, KOVO_LOGIN_ERROR_UNKNOWN);
    NotifyDeviceState(deviceId, 0);
    return 0;
}

int CLoginDeviceMdl::HandleNotify(const MdlMessage &record)
{
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    switch (record.code) {
    case 203:
        OnDeviceAdded(deviceId, record.param[MDL_PARAM_VALUE] != 0);
        break;
    case 204:
        OnDeviceDeleted(deviceId);
        break;
    case 205:
        OnDeviceUpdated(deviceId);
        break;
    case 206:
        LogoutDevice(record);
        break;
    default:
        break;
    }
    return 0;
}

int CLoginDeviceMdl::HandleResponse(const MdlMessage &, const MdlMessage &)
{
    return 0;
}

void CLoginDeviceMdl::OnDeviceDisconnect(int loginHandle, int, int, void *user)
{
    if (auto *context = static_cast<AdapterContext *>(user))
        context->module->HandleDisconnect(context->factory, loginHandle);
}

void CLoginDeviceMdl::HandleDisconnect(int factory, int loginHandle)
{
    CDataManager *dm = CDataManager::GetInstance();
    DEVICE_INFO *found = nullptr;
    // A login not taken in yet keeps its loss for LoginDevice.
    m_earlyLosses.Told(LoginKey(factory, loginHandle), [&](const LoginKey &) {
        found = dm ? dm->FindDeviceByLoginHandle(factory, loginHandle) : nullptr;
        return found != nullptr;
    });
    DeviceRef device(found);
    if (!device)
        return;
    OutputDebugText(LoginLog(), QStringLiteral("-----------------------------The device is disconnected-----%1--%2")
                        .arg(loginHandle)
                        .arg(QString::fromUtf8(device->Adress, int(qstrnlen(device->Adress, sizeof device->Adress)))));
    dm->SetLoginState(int(device->ID), 3);
    NoteAlarmLoss(int(device->ID));
    NotifyDeviceState(int(device->ID), loginHandle);
}

void CLoginDeviceMdl::NotifyDeviceState(int deviceId, int handle)
{
    MdlMessage m = MdlZeroed();
    m.code = 1;
    m.kind = MDL_KIND_NOTIFY;
    m.param[MDL_PARAM_DEVICE] = deviceId;
    m.param[7] = handle;
    m.srcModule = MDL_MODULE_LOGIN;
    m.dstModule = MDL_MODULE_UI;
    SendMsg(&m);
}

void CLoginDeviceMdl::NotifyQueueLogin(int deviceId, int result, int loginError)
{
    MdlMessage m = MdlZeroed();
    m.code = QueueLoginCode;
    m.kind = MDL_KIND_NOTIFY;
    m.param[MDL_PARAM_DEVICE] = deviceId;
    m.param[0] = result;
    m.param[LoginErrorWord] = result == -2 ? loginError : KOVO_LOGIN_ERROR_UNKNOWN;
    m.srcModule = MDL_MODULE_LOGIN;
    m.dstModule = MDL_MODULE_UI;
    SendMsg(&m);
}

void CLoginDeviceMdl::NotifyInfoChanged(int deviceId)
{
    MdlMessage m = MdlZeroed();
    m.code = 8;
    m.kind = MDL_KIND_NOTIFY;
    m.param[MDL_PARAM_DEVICE] = deviceId;
    m.srcModule = MDL_MODULE_LOGIN;
    m.dstModule = MDL_MODULE_UI;
    SendMsg(&m);
}

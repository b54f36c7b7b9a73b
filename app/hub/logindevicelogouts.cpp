#include "logindevicemdl.h"
#include "logindevicekinds.h"

#include "debugout.h"
#include "devicecutoff.h"
#include "hubdevice.h"
#include "hubenvironment.h"
#include "loginworkers.h"
#include "logoutbatch.h"

#include "data/datamanager.h"
#include "media/mediasdk.h"
#include "media/netsdkinterface.h"
#include "media/sdkmanager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

using namespace logindevice;

// The module's log-outs: a user's, an edit's, a deletion's, a loss's and the end's. Each runs on the log-out pool
// through the make that gave the handle, never on the module's thread.

void CLoginDeviceMdl::RunLostLogouts(const std::vector<LostLogout> &logouts)
{
    for (const LostLogout &logout : logouts) {
        if (!logout.queueAfter) {
            if (!m_logouts->Add(CLogoutBatch::Login{logout.adapter, logout.handle, nullptr}))
                OutputDebugText(QStringLiteral("login module: no thread for the log-out of device %1 (login %2); not "
                                               "made")
                                    .arg(logout.deviceId)
                                    .arg(logout.handle));
            continue;
        }
        if (m_logouts->Add(CLogoutBatch::Login{logout.adapter, logout.handle, [this, logout] { EndLostLogout(logout); }}))
            continue;
        // No thread to be had, or the module ends: the device is queued all the same (a login too many, at worst).
        OutputDebugText(QStringLiteral("login module: no thread for the log-out of device %1 (login %2); not made")
                            .arg(logout.deviceId)
                            .arg(logout.handle));
        EndLostLogout(logout);
    }
}

void CLoginDeviceMdl::EndLostLogout(const LostLogout &logout)
{
    bool sameLogin = false;
    {
        std::lock_guard<std::mutex> lock(m_loginQueueMutex);
        const auto pending = m_loggingOut.find(logout.deviceId);
        if (pending != m_loggingOut.end() && pending->second.number == logout.number) {
            m_loggingOut.erase(pending);
            QueueLoggedOutLocked(logout.deviceId, logout.since);
        } else {
            // Its device was queued without it: a newer login, or a newer log-out under way, is left alone. Only an
            // adapter that gave this very handle to the device's newer login may have ended that login with it: that
            // login is told lost, a login too many, never one left that its adapter ended.
            std::lock_guard<std::mutex> handedOut(m_handedOutMutex);
            const auto given = m_handedOut.find(logout.deviceId);
            sameLogin = logout.adapter && given != m_handedOut.end() &&
                        given->second == LoginKey(logout.adapter->GetFac(), logout.handle);
            OutputDebugText(LoginLog(), QStringLiteral("login module: the log-out of device %1 (login %2) returned after its "
                                           "device was queued again%3")
                                .arg(logout.deviceId)
                                .arg(logout.handle)
                                .arg(sameLogin ? QStringLiteral("; its new login has that handle") : QString()));
        }
        m_workReturned.notify_all();
    }
    if (sameLogin)
        HandleDisconnect(logout.adapter->GetFac(), logout.handle);
    WakeDispatcher();
}

quint64 CLoginDeviceMdl::NoteLostLogoutLocked(int deviceId, qint64 since)
{
    const quint64 number = ++m_lostLogoutCount;
    m_loggingOut[deviceId] = LoggingOut{since, number};
    return number;
}

void CLoginDeviceMdl::QueueOverdueLogoutsLocked(qint64 now)
{
    for (auto it = m_loggingOut.begin(); it != m_loggingOut.end();) {
        if (now - it->second.since < LogoutHungMs) {
            ++it;
            continue;
        }
        const int deviceId = it->first;
        const qint64 since = it->second.since;
        it = m_loggingOut.erase(it);
        // Its log-out goes on, on its own thread or waiting for one: it holds up no device, this one included.
        OutputDebugText(QStringLiteral("login queue: the log-out of device %1 has not returned in %2 ms; queued "
                                       "without it")
                            .arg(deviceId)
                            .arg(now - since));
        QueueLoggedOutLocked(deviceId, since);
    }
}

CNetSdkInterface *CLoginDeviceMdl::HandedOutAdapter(int deviceId, int handle, int factory)
{
    {
        std::lock_guard<std::mutex> lock(m_handedOutMutex);
        const auto given = m_handedOut.find(deviceId);
        if (given != m_handedOut.end() && given->second.second == handle)
            factory = given->second.first;
    }
    return HubSdkManager()->GetNetSdk(factory);
}
void CLoginDeviceMdl::LogoutDevice(const MdlMessage &record)
{
    const int deviceId = record.param[MDL_PARAM_DEVICE];
    const int handle = record.param[7];
    const int reason = record.param[1];
    CDataManager *dm = CDataManager::GetInstance();
    if (!dm)
        return;
    if (handle == 0) {
        // The device lets go of its handle at once; the adapter's log-out, which may wait on the device, runs on the
        // log-out threads: this thread waits on no device.
        LostLogout logout{deviceId, nullptr, 0, false};
        {
            std::lock_guard<std::mutex> lock(m_loginQueueMutex);
            DeviceRef device(dm->GetDevice(deviceId));
            if (!device || dm->GetLoginState(deviceId) == 0)
                return;
            logout.handle = device->LoginHandle;
            logout.adapter = HandedOutAdapter(deviceId, logout.handle, device->DevFac);
            if (!logout.adapter)
                return;
            if (logout.handle != 0)
                ForgetHandedOut(deviceId, logout.handle);
            OutputDebugText(LoginLog(), QStringLiteral("-----------------------normal loginout device--------Logout device-----%1--%2")
                                .arg(logout.handle)
                                .arg(QString::fromUtf8(device->Adress, int(qstrnlen(device->Adress, sizeof device->Adress)))));
            dm->SetLoginHandle(deviceId, 0);
            dm->SetLoginState(deviceId, 0);
        }
        NotifyDeviceState(deviceId, 0);
        ResetAlarmState(deviceId);
        if (logout.handle != 0)
            RunLostLogouts({logout});
        return;
    }
    if (reason == LOGOUT_TO_RELOGIN) {
        LostLogout logout{deviceId, nullptr, handle, true};
        {
            // Checked and written under the queue's mutex, which every login holds as it takes its handle in, so that
            // a notice answered after the device was logged in anew finds the new handle and leaves that login alone
            // (its own loss is told with its own handle). Where an adapter gives the freed handle out again, the device is logged out of it
            // and queued: a login too many, never one left behind.
            std::lock_guard<std::mutex> lock(m_loginQueueMutex);
            DeviceRef device(dm->GetDevice(deviceId));
            if (!device || dm->GetLoginState(deviceId) == 0)
                return;
            logout.adapter = HandedOutAdapter(deviceId, handle, device->DevFac);
            if (!logout.adapter || device->LoginHandle == 0)
                return;
            if (device->LoginHandle != handle) {
                OutputDebugText(LoginLog(), QStringLiteral("login module: device %1 holds login %2; the loss of login %3 is past")
                                    .arg(deviceId)
                                    .arg(device->LoginHandle)
                                    .arg(handle));
                return;
            }
            ForgetHandedOut(deviceId, handle);
            dm->SetLoginHandle(deviceId, 0);
            dm->SetLoginState(deviceId, 3);
            ChannelStateValues reset{};
            reset.values[3] = 1; // answered: nothing waits for an open any more
            dm->SetDeviceChannelStates(deviceId, reset);
            // Not queued yet: a login made before the log-out has returned may get this very handle from its
            // adapter, and the log-out would end it; one that does not return holds it back LogoutHungMs at most.
            logout.since = HubSteadyMs();
            logout.number = NoteLostLogoutLocked(deviceId, logout.since);
            ResetAlarmState(deviceId);
        }
        // On the log-out threads: the log-out of a device that does not answer waits for seconds. The device no
        // longer holds the handle, so neither the queue nor a later notice logs it out again.
        RunLostLogouts({logout});
        return;
    }
    // The device is being deleted: the reason names its make, unless another make gave the handle.
    CNetSdkInterface *adapter = HandedOutAdapter(deviceId, handle, reason);
    if (!adapter)
        return;
    // Only the login the device still holds: a handle logged out already (a loss's answer, the user's log-out, the
    // queue's) is no login of the device any more, and its adapter may have given it to another since.
    if (!ForgetHandedOut(deviceId, handle)) {
        OutputDebugText(LoginLog(), QStringLiteral("login module: deleted device %1 holds no login %2; nothing to log out")
                            .arg(deviceId)
                            .arg(handle));
        ForgetAlarmState(deviceId);
        return;
    }
    RunLostLogouts({LostLogout{deviceId, adapter, handle, false}});
    OutputDebugText(LoginLog(), QStringLiteral("-----------------------delete device--------Logout device-----%1").arg(handle));
    ForgetAlarmState(deviceId);
}

bool CLoginDeviceMdl::LogoutAll(int waitMs)
{
    if (m_loggedOutAll)
        return true;
    m_loggedOutAll = true;
    // No handler may run while the object is taken apart.
    if (isRunning())
        Stop(-1);
    // Clearing waits for a callback that is running; none of our locks is held.
    for (CNetSdkInterface *adapter : m_adapters) {
        adapter->SetMessageCallback(CALLBACK_DISCONNECT, nullptr, nullptr);
        adapter->SetMessageCallback(CALLBACK_ALARM, nullptr, nullptr);
    }
    StopHelperThreads();
    QElapsedTimer clock;
    clock.start();
    // The module's log-outs not begun yet are made with the end's; those under way are waited for with them.
    std::vector<CLogoutBatch::Login> logins = m_logouts->Close();
    // Only the handles this module gave: a handle in the list that it did not give is no login of its adapters', and
    // the end does not visit every device of a large site. Each goes through the make that gave it (a device's make
    // may have changed since), and a device deleted since its login (the deletion did not see the handle) is
    // logged out all the same.
    std::map<int, LoginKey> handedOut;
    {
        std::lock_guard<std::mutex> lock(m_handedOutMutex);
        handedOut = m_handedOut;
    }
    for (const auto &given : handedOut) {
        if (given.second.second == 0)
            continue;
        if (CNetSdkInterface *adapter = HubSdkManager()->GetNetSdk(given.second.first))
            logins.push_back(CLogoutBatch::Login{adapter, given.second.second, nullptr});
    }
    const auto left = [&] { return waitMs < 0 ? -1 : int(qMax<qint64>(0, waitMs - clock.elapsed())); };
    if (logins.empty()) {
        if (m_logouts->Wait(left()))
            return true;
        OutputDebugText(QStringLiteral("login module: %1 device log-outs did not return within %2 ms; left running")
                            .arg(m_logouts->Running())
                            .arg(clock.elapsed()));
        return false;
    }
    // An SDK may wait on a device that does not answer for as long as it likes: the log-outs run side by side and
    // are waited for together, never one after another on this thread.
    OutputDebugText(QStringLiteral("login module: logging out %1 devices at once").arg(logins.size()));
    CLogoutBatch batch(std::move(logins));
    if (batch.Wait(left()) && m_logouts->Wait(left()))
        return true;
    OutputDebugText(QStringLiteral("login module: %1 device log-outs did not return within %2 ms; left running")
                        .arg(batch.Running() + m_logouts->Running())
                        .arg(clock.elapsed()));
    return false;
}

bool CLoginDeviceMdl::ForgetHandedOut(int deviceId, int handle)
{
    std::lock_guard<std::mutex> lock(m_handedOutMutex);
    const auto given = m_handedOut.find(deviceId);
    if (given == m_handedOut.end() || given->second.second != handle)
        return false;
    m_handedOut.erase(given);
    return true;
}

// Set-up, login and logout, key frames, configuration and alarm channels of
// the HCNetSDK stand-in.
#include "hcnetstate.h"
#include "standinlogin.h"

#include <algorithm>
#include <cstring>

namespace hcnet {

using sdkstandin::ClampByte;
using sdkstandin::DeviceLink;
using sdkstandin::LoginsUnderWay;

namespace {

// One code per thread, so a failure on one thread never overwrites what another is about to read
// through NET_DVR_GetLastError.
thread_local uint32_t t_lastError = HC_NOERROR;

// Alarm records of the make from a devsim event; the flags hold every channel of that kind on now.
void SendAlarm(const std::shared_ptr<AlarmChannel> &alarm, int channel, int kind, bool active)
{
    std::vector<char> record;
    int command;
    {
        // Events and OpenAlarm's clearing both change the set, so the record is filled under the
        // same lock and matches one state of it.
        std::lock_guard<std::mutex> lock(alarm->lock);
        std::set<int> &on = alarm->active[kind];
        if (active)
            on.insert(channel);
        else
            on.erase(channel);
        if (kind == devsim::EventAlarmInput) {
            HcAlarmRecord r;
            std::memset(&r, 0, sizeof r);
            r.type = 0;
            r.alarmInput = channel;
            // The record has room for inputs 0 to 15; a higher one stays in the set and shows only
            // in alarmInput.
            for (int c : on)
                if (c >= 0 && c < 16)
                    r.channels[c] = 1;
            command = HC_COMMAND_ALARM;
            record.assign(reinterpret_cast<char *>(&r), reinterpret_cast<char *>(&r) + sizeof r);
        } else {
            // This record has 32 one-byte flags where the other has 16 four-byte ones. alarmInput
            // stays 0 here, as no input is concerned.
            HcAlarmRecordV30 r;
            std::memset(&r, 0, sizeof r);
            switch (kind) {
            case devsim::EventMotion: r.type = 3; break;
            case devsim::EventVideoLoss: r.type = 2; break;
            case devsim::EventVideoBlind: r.type = 6; break;
            case devsim::EventDiskFull: r.type = 4; break;
            default: r.type = 5; break;
            }
            for (int c : on)
                if (c >= 0 && c < 32)
                    r.channels[c] = 1;
            command = HC_COMMAND_ALARM_V30;
            record.assign(reinterpret_cast<char *>(&r), reinterpret_cast<char *>(&r) + sizeof r);
        }
    }
    HcMessageCallback callback;
    void *user;
    {
        // Callback and user pointer are copied together so that they belong to the same
        // registration. The lock is released before the call: a callback that used an SDK function
        // taking this non-recursive mutex would otherwise block on itself.
        std::lock_guard<std::mutex> lock(Sdk().lock);
        callback = Sdk().messageCallback;
        user = Sdk().messageUser;
    }
    if (!callback)
        return;
    // The callback type takes a writable char pointer, so it gets its own NUL-terminated copy of
    // the address. Sender and record live only until the callback returns.
    std::vector<char> sender(alarm->login->address.begin(), alarm->login->address.end());
    sender.push_back(0);
    callback(command, sender.data(), record.data(), static_cast<uint32_t>(record.size()), user);
}

} // namespace

// The static is initialised once even when several threads make the first call together. Callers
// take the state's lock themselves.
State &Sdk()
{
    // Kept until the process ends: a retry thread may still be making a login again when the process exits.
    static State *state = new State;
    return *state;
}

void SetError(uint32_t code)
{
    t_lastError = code;
}

// Several results share one code, such as a refused address and a failed connect, so the code
// cannot be turned back into the result. An unlisted result becomes HC_COMMAND_FAILED.
uint32_t ErrorOf(int result)
{
    switch (result) {
    case devsim::Ok: return HC_NOERROR;
    case devsim::BadPassword: return HC_PASSWORD_ERROR;
    case devsim::BadChannel: return HC_CHANNEL_ERROR;
    case devsim::NotFound: return HC_NOT_FOUND;
    case devsim::ConnectFailed:
    case devsim::AddressRefused: return HC_NETWORK_FAIL_CONNECT;
    case devsim::Timeout:
    case devsim::ConnectTimeout: return HC_NETWORK_RECV_TIMEOUT;
    case devsim::Disconnected: return HC_NETWORK_SEND_ERROR;
    case devsim::BadRequest: return HC_PARAMETER_ERROR;
    case devsim::NoResources: return HC_RESOURCE_ERROR;
    default: return HC_COMMAND_FAILED;
    }
}

// devsim counts channels from 0, analog first and IP channels after them. With 4 analog channels
// from 1 and 2 IP channels from 33, 1 to 4 give 0 to 3, 33 gives 4, 34 gives 5, and 5 gives -1.
// The analog range is tested first and wins if the two overlap.
int DevsimChannel(const devsim::DeviceInfo &info, int sdkChannel)
{
    if (sdkChannel >= info.firstChannel && sdkChannel < info.firstChannel + info.channels)
        return sdkChannel - info.firstChannel;
    if (sdkChannel >= info.firstIpChannel && sdkChannel < info.firstIpChannel + info.ipChannels)
        return info.channels + sdkChannel - info.firstIpChannel;
    return -1;
}

// Used for the first set-up and again by ResumeLogin after a reconnect. The id is 0 because
// closing the channel unsubscribes the connection without one.
int OpenAlarm(const std::shared_ptr<AlarmChannel> &alarm, devsim::Client &client, int *id, int waitMs)
{
    *id = 0;
    {
        // What ended while the channel was not listening is not known: the device tells again what is on now.
        std::lock_guard<std::mutex> lock(alarm->lock);
        // Must come before the subscription, whose first events fill the sets again. Otherwise
        // motion that ended on channel 2 during the loss would stay flagged in every later motion
        // record.
        alarm->active.clear();
    }
    const int rc = client.Subscribe(
        [alarm](int channel, int kind, bool active) { SendAlarm(alarm, channel, kind, active); }, waitMs);
    // The device tells what is on right after it answers the subscription: the channel is set up once those
    // records are in, so that a login's caller has them before the login returns (as every make's does).
    if (rc == devsim::Ok)
        client.RoundTrip(waitMs);
    // Only the subscription decides the result; a round trip that fails or runs late does not undo
    // it.
    return rc;
}

// Collects the login's alarm channels, streams and talks, then reopens them in that order on the
// new connection. Gone means the login no longer exists, Partly that at least one did not open.
DeviceLink::Resumed ResumeLogin(const std::weak_ptr<Login> &weak, const std::shared_ptr<devsim::Client> &client)
{
    std::shared_ptr<Login> login = weak.lock();
    if (!login)
        return DeviceLink::Resumed::Gone;
    std::vector<std::shared_ptr<Stream>> streams;
    std::vector<std::shared_ptr<AlarmChannel>> alarms;
    std::vector<std::shared_ptr<Talk>> talks;
    {
        // Only the lists are gathered under the lock. Reopening waits on the device, and SendAlarm
        // takes this same lock to deliver the records that arrive meanwhile.
        std::lock_guard<std::mutex> lock(Sdk().lock);
        for (auto &entry : Sdk().streams)
            if (entry.second->login == login)
                streams.push_back(entry.second);
        for (auto &entry : Sdk().alarms)
            if (entry.second->login == login)
                alarms.push_back(entry.second);
        for (auto &entry : Sdk().talks)
            if (entry.second->login == login)
                talks.push_back(entry.second);
    }
    // One that does not open now (the device busy or late) is tried again at the next interval.
    bool all = true;
    for (auto &alarm : alarms) {
        // The login was ended during the reopening, so All is returned to leave nothing for a
        // retry.
        if (login->link->Ended())
            return DeviceLink::Resumed::All;
        // The reopening is evaluated even when all is already false, so one failure does not keep
        // the rest from being tried.
        all &= alarm->session.Reopen(client, [&alarm](devsim::Client &c, int *id) {
            return OpenAlarm(alarm, c, id, sdkstandin::kReopenWaitMs);
        }) == devsim::Ok;
    }
    for (auto &stream : streams) {
        if (login->link->Ended())
            return DeviceLink::Resumed::All;
        all &= stream->session.Reopen(client, [&stream](devsim::Client &c, int *id) {
            return OpenStream(stream, c, id, sdkstandin::kReopenWaitMs);
        }) == devsim::Ok;
    }
    for (auto &talk : talks) {
        if (login->link->Ended())
            return DeviceLink::Resumed::All;
        all &= talk->session.Reopen(client, [&talk](devsim::Client &c, int *id) {
            return OpenTalk(talk, c, id, sdkstandin::kReopenWaitMs);
        }) == devsim::Ok;
    }
    return all ? DeviceLink::Resumed::All : DeviceLink::Resumed::Partly;
}

} // namespace hcnet

using namespace hcnet;
using namespace sdkstandin;

// Sets a flag and keeps no count, so a single clean-up undoes any number of calls.
HC_BOOL NET_DVR_Init()
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    Sdk().initialised = true;
    return 1;
}

// Empties the tables under the lock and does the slow closing afterwards on the local copies.
HC_BOOL NET_DVR_Cleanup()
{
    std::map<int, std::shared_ptr<Login>> logins;
    std::map<int, std::shared_ptr<Stream>> streams;
    std::map<int, std::shared_ptr<AlarmChannel>> alarms;
    std::map<int, std::shared_ptr<Talk>> talks;
    std::map<int, std::shared_ptr<Find>> finds;
    std::map<int, std::shared_ptr<Playback>> playbacks;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        if (!Sdk().initialised)
            return 0;
        // Cleared under the same lock as the swaps: a login being made is either in the table
        // already and closed below, or finds the flag false and fails.
        Sdk().initialised = false;
        logins.swap(Sdk().logins);
        streams.swap(Sdk().streams);
        alarms.swap(Sdk().alarms);
        talks.swap(Sdk().talks);
        finds.swap(Sdk().finds);
        playbacks.swap(Sdk().playbacks);
        Sdk().messageCallback = nullptr;
        Sdk().messageUser = nullptr;
        Sdk().exceptionCallback = nullptr;
        Sdk().exceptionUser = nullptr;
    }
    // Closing a connection ends every stream, talk and alarm channel on it; a login being made again stops first,
    // and one being made now fails at once.
    Sdk().underWay.CutOff();
    for (auto &entry : logins) {
        entry.second->link->End();
        entry.second->Client()->Close();
    }
    // Comes after the connections are closed, as EndRecordings expects, because it waits for
    // searches still running.
    EndRecordings(finds, playbacks);
    return 1;
}

// The second argument, the number of tries, is ignored.
HC_BOOL NET_DVR_SetConnectTime(uint32_t waitMs, uint32_t)
{
    Sdk().link.SetConnectWait(waitMs);
    return 1;
}

HC_BOOL NET_DVR_SetReconnect(uint32_t intervalMs, HC_BOOL enable)
{
    Sdk().link.SetReconnect(intervalMs, enable != 0);
    return 1;
}

// Has to be called on the thread whose call failed, and only after a failure: not every successful
// call resets the code.
uint32_t NET_DVR_GetLastError()
{
    return t_lastError;
}

// Connects and logs in without the state lock, fills the device record, and enters the login in
// the table only if no clean-up came between.
int NET_DVR_Login_V30(const char *address, uint16_t port, const char *user, const char *password,
                      HcDeviceRecord *device)
{
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        if (!Sdk().initialised) {
            SetError(HC_NOINIT);
            return -1;
        }
    }
    const int waitMs = Sdk().link.ConnectWaitMs();
    if (!address || !user || !password || !device) {
        SetError(HC_PARAMETER_ERROR);
        return -1;
    }
    auto login = std::make_shared<Login>();
    login->address = address;
    std::shared_ptr<devsim::Client> client = NewConnection();
    // Registered before connecting so that NET_DVR_Cleanup can cut off the wait.
    LoginsUnderWay::Entry underWay(Sdk().underWay, client);
    // The wait is at least 3 seconds: a setting of 1000 gives 3000, one of 5000 stays 5000.
    const int rc = ConnectAndLogin(*client, "larch", address, port, user, password, std::max(waitMs, 3000),
                                   &login->info);
    if (rc != devsim::Ok) {
        SetError(ErrorOf(rc));
        return -1;
    }
    // The login owns the link and the link keeps this function; a shared pointer in it would keep
    // both alive for ever.
    std::weak_ptr<Login> weak = login;
    login->link = DeviceLink::Create({"larch", address, port, user, password}, client, &Sdk().link,
                                     [weak](const std::shared_ptr<devsim::Client> &on) { return ResumeLogin(weak, on); });
    std::memset(device, 0, sizeof *device);
    // Copies at most 47 characters; the zeroed last byte ends the text even for a longer serial.
    std::strncpy(device->serial, login->info.serial.c_str(), sizeof device->serial - 1);
    device->alarmInputs = ClampByte(login->info.alarmInputs);
    device->alarmOutputs = ClampByte(login->info.alarmOutputs);
    device->typeCode = ClampByte(login->info.typeCode);
    device->analogCount = ClampByte(login->info.channels);
    device->analogStart = ClampByte(login->info.firstChannel);
    device->diskCount = ClampByte(login->info.disks);
    device->ipCount = ClampByte(login->info.ipChannels);
    device->ipStart = ClampByte(login->info.firstIpChannel);
    int handle = -1;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        // A clean-up meanwhile cut the login off: it fails, whatever the device answered.
        if (Sdk().initialised && underWay.Stands()) {
            // AddEntry would lock the mutex again, so number and entry are set here, under the
            // lock that covers the check.
            handle = FreeNumber(Sdk().logins);
            Sdk().logins[handle] = login;
        }
    }
    // The login never reached the table, so no clean-up will close its connection; it is done
    // here.
    if (handle < 0) {
        login->link->End();
        client->Close();
        SetError(HC_NOINIT);
        return -1;
    }
    // Comes after the table entry, since TellLoss looks up the handle there and tells nothing for
    // a login it cannot find.
    WatchLoss(login);
    SetError(HC_NOERROR);
    return handle;
}

// Taking the entry out first makes the handle invalid for other calls and keeps the exception
// callback from reporting this as a loss.
HC_BOOL NET_DVR_Logout(int login)
{
    std::shared_ptr<Login> entry = TakeEntry(Sdk().logins, login);
    if (!entry)
        return 0;
    entry->link->End();
    entry->Client()->Logout(kStopWaitMs);
    return 1;
}

HC_BOOL NET_DVR_SetDVRMessageCallBack(HcMessageCallback callback, void *user)
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    Sdk().messageCallback = callback;
    Sdk().messageUser = user;
    return 1;
}

int NET_DVR_SetupAlarmChan(int login)
{
    std::shared_ptr<Login> entry = FindEntry(Sdk().logins, login);
    if (!entry)
        return -1;
    auto alarm = std::make_shared<AlarmChannel>();
    alarm->login = entry;
    // Entered before it is opened, so that ResumeLogin can already find it if the connection is
    // remade meanwhile; a failed opening removes it again.
    const int handle = AddEntry(Sdk().alarms, alarm);
    const int rc = alarm->session.Open(entry->Client(), [alarm](devsim::Client &client, int *id) {
        return OpenAlarm(alarm, client, id);
    });
    if (rc != devsim::Ok) {
        DropEntry(Sdk().alarms, handle, rc);
        return -1;
    }
    return handle;
}

HC_BOOL NET_DVR_CloseAlarmChan(int alarmChannel)
{
    std::shared_ptr<AlarmChannel> alarm = TakeEntry(Sdk().alarms, alarmChannel);
    if (!alarm)
        return 0;
    int id;
    // Without a client from the session there is nothing to unsubscribe, and the close still
    // succeeds.
    if (std::shared_ptr<devsim::Client> client = alarm->session.Close(&id))
        client->Unsubscribe(kStopWaitMs);
    return 1;
}

// Asks for a key frame on the main stream (0) and waits up to 5 seconds. An unknown channel fails
// without a request to the device.
HC_BOOL NET_DVR_MakeKeyFrame(int login, int channel)
{
    std::shared_ptr<Login> entry = FindEntry(Sdk().logins, login);
    if (!entry)
        return 0;
    const int ch = DevsimChannel(entry->info, channel);
    const int rc = ch < 0 ? int(devsim::BadChannel) : entry->Client()->RequestKeyFrame(ch, 0, 5000);
    SetError(ErrorOf(rc));
    return rc == devsim::Ok;
}

HC_BOOL NET_DVR_MakeKeyFrameSub(int login, int channel)
{
    std::shared_ptr<Login> entry = FindEntry(Sdk().logins, login);
    if (!entry)
        return 0;
    const int ch = DevsimChannel(entry->info, channel);
    // Stream 1 is the sub stream.
    const int rc = ch < 0 ? int(devsim::BadChannel) : entry->Client()->RequestKeyFrame(ch, 1, 5000);
    SetError(ErrorOf(rc));
    return rc == devsim::Ok;
}

HC_BOOL NET_DVR_SetDVRConfig(int login, uint32_t command, int channel, const void *buffer, uint32_t length)
{
    std::shared_ptr<Login> entry = FindEntry(Sdk().logins, login);
    if (!entry)
        return 0;
    // A null buffer of length 0 is accepted and stored as an empty block.
    if (!buffer && length) {
        SetError(HC_PARAMETER_ERROR);
        return 0;
    }
    // Command 119 is stored as "hcnetsdk.119". The channel goes out as the caller gave it, not
    // through DevsimChannel.
    const int rc = entry->Client()->SetConfig("hcnetsdk." + std::to_string(command), channel, buffer, length, 5000);
    SetError(ErrorOf(rc));
    return rc == devsim::Ok;
}

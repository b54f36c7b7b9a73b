// Set-up, login and logout, alarm subscriptions, configuration, PTZ, I/O and two-way audio of the dhnetsdk stand-in.
#include "devicelink.h"
#include "dhstate.h"
#include "standinlogin.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iconv.h>

namespace dh {

using sdkstandin::ClampByte;

namespace {

// Keeps the table of logins in one shared State and turns calls on integer handles into requests
// on the devsim client behind each login. Login connects and enters the handle; later calls look
// it up, copy the shared pointer under the state lock and talk to the device after releasing it.
// Events and lost connections come back through the client's handlers, which read the registered
// callbacks at that moment. Failures leave a code per thread for LastError. Init has to come
// before Login, and Cleanup cuts off both finished logins and those still connecting.
thread_local uint32_t t_lastError = DH_ERR_NONE;

int CommandOfEvent(int kind)
{
    switch (kind) {
    case devsim::EventAlarmInput: return DH_ALARM_INPUT;
    case devsim::EventMotion: return DH_ALARM_MOTION;
    case devsim::EventVideoLoss: return DH_ALARM_VIDEO_LOSS;
    case devsim::EventVideoBlind: return DH_ALARM_BLIND;
    case devsim::EventDiskFull: return DH_ALARM_DISK_FULL;
    default: return DH_ALARM_DISK_ERROR;
    }
}

// A devsim event as the message of its kind: one flag byte for each channel (alarm input) of that kind.
void SendEvent(int handle, const std::shared_ptr<Login> &login, int channel, int kind, bool active)
{
    std::vector<char> flags;
    {
        std::lock_guard<std::mutex> lock(login->lock);
        // The set remembers what is on between events, since the callback gets the state of the
        // whole kind and not just the channel that changed.
        std::set<int> &on = login->active[kind];
        if (active)
            on.insert(channel);
        else
            on.erase(channel);
        const int count = kind == devsim::EventAlarmInput ? login->info.alarmInputs
                                                          : login->info.channels + login->info.ipChannels;
        // At least one byte and at most 128 go out. With 16 channels of which 3 and 5 are on, the
        // message is 16 bytes with ones at positions 3 and 5; a device reporting no inputs still
        // gets one zero byte.
        flags.assign(static_cast<size_t>(std::max(1, std::min(count, 128))), 0);
        for (int c : on)
            if (c >= 0 && c < int(flags.size()))
                flags[size_t(c)] = 1;
    }
    // The callback is copied under the lock and called after it is released, because the mutex is
    // not recursive and the callback may call back into functions that lock it.
    DhMessageCallback callback;
    void *user;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        callback = Sdk().message;
        user = Sdk().messageUser;
    }
    if (!callback)
        return;
    // A writable, zero-ended copy of the address, which lives only until the callback returns.
    std::vector<char> address(login->address.begin(), login->address.end());
    address.push_back(0);
    callback(CommandOfEvent(kind), handle, flags.data(), uint32_t(flags.size()), address.data(), login->port, user);
}

// UTF-8 to the device's code page; text that does not convert is cut there.
std::string ToCp936(const std::string &utf8)
{
    iconv_t cd = iconv_open("CP936", "UTF-8");
    // Without a converter the text goes out unchanged rather than being lost.
    if (cd == iconv_t(-1))
        return utf8;
    std::string in = utf8;
    // A CP936 character takes at most two bytes and a UTF-8 one at least one, so twice the input
    // is enough room. The extra bytes keep the buffer from being empty when the input is.
    std::string out(in.size() * 2 + 4, '\0');
    char *src = &in[0];
    size_t srcLeft = in.size();
    char *dst = &out[0];
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // What iconv left unused is trimmed, also when it stopped early. One three-byte character
    // gives a buffer of 10, leaves 8 and so returns 2 bytes.
    out.resize(out.size() - dstLeft);
    return out;
}

// Builds the answer GetConfig gives when the device holds no usable network record: the login's
// own address and port, with fixed values for mask and gateway.
void DefaultNetRecord(const Login &login, DhNetRecord *record)
{
    std::memset(record, 0, sizeof *record);
    record->size = sizeof *record;
    CopyText(record->deviceName, sizeof record->deviceName, login.info.name);
    record->tcpPort = uint16_t(login.port);
    record->secondPort = uint16_t(login.port + 1);
    CopyText(record->interfaces[0].address, 16, login.address);
    CopyText(record->interfaces[0].mask, 16, "255.0.0.0");
    CopyText(record->interfaces[0].gateway, 16, "127.0.0.1");
    CopyText(record->interfaces[0].mac, 32, login.info.mac);
}

// Returns false so that it serves as the failing result in functions returning int too, where it
// becomes 0.
bool Fail(uint32_t code)
{
    SetError(code);
    return false;
}

} // namespace

// The state is built on first use, and C++ makes that safe when several threads get here at once.
State &Sdk()
{
    static State state;
    return state;
}

void SetError(uint32_t code)
{
    t_lastError = code;
}

// Results without a case of their own, such as NotFound, come out as a device error.
uint32_t ErrorOf(int result)
{
    switch (result) {
    case devsim::Ok: return DH_ERR_NONE;
    case devsim::BadPassword: return DH_ERR_PASSWORD;
    case devsim::ConnectFailed:
    case devsim::AddressRefused: return DH_ERR_CONNECT;
    case devsim::Disconnected: return DH_ERR_DISCONNECTED;
    case devsim::Timeout:
    case devsim::ConnectTimeout: return DH_ERR_TIMEOUT;
    case devsim::BadRequest: return DH_ERR_ARGUMENT;
    case devsim::NoResources: return DH_ERR_RESOURCES;
    default: return DH_ERR_DEVICE;
    }
}

// One counter serves logins, talks and searches, so a handle of one table does not turn up in
// another. It starts at 1, which leaves 0 free to mean failure. The increment is plain, hence the
// need for the lock.
int NewHandle()
{
    return Sdk().nextHandle++;
}

// The returned pointer keeps the login alive even if another thread logs it out meanwhile. The
// error is already set on null, so callers just return 0.
std::shared_ptr<Login> FindLogin(int login)
{
    return FindEntry(Sdk().logins, login);
}

// The size must be at least 1, since size - 1 would wrap at zero. A field of 16 takes 15 bytes of
// a 20-byte text and ends in a zero.
void CopyText(char *out, size_t size, const std::string &text)
{
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(size - 1, text.size()));
}

} // namespace dh

using namespace dh;

namespace dhsdk {

// A second call replaces the callback and keeps existing logins.
int Init(DhDisconnectCallback callback, void *user)
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    Sdk().initialised = true;
    Sdk().disconnect = callback;
    Sdk().disconnectUser = user;
    return 1;
}

void Cleanup()
{
    // The table is swapped out so that the connections are closed after the lock is released; the
    // disconnect handler set in Login takes that same lock.
    std::map<int, std::shared_ptr<Login>> logins;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        Sdk().initialised = false;
        logins.swap(Sdk().logins);
        Sdk().streams.clear();
        Sdk().talks.clear();
        // Cleared before the connections close, so a handler that looks up the callback from here
        // on finds none.
        Sdk().disconnect = nullptr;
        Sdk().message = nullptr;
    }
    // A login being made now fails at once.
    Sdk().underWay.CutOff();
    for (auto &entry : logins)
        entry.second->client->Close();   // ends every stream, talk and subscription on it
}

int Login(const char *address, uint16_t port, const char *user, const char *password, DhDeviceRecord *device,
          int *error)
{
    // Cleared before the first check, so a failed login leaves zeros in the record.
    if (device)
        std::memset(device, 0, sizeof *device);
    {
        // Held just for the test, not during the connect, which would block other calls for as
        // long as the device takes to answer.
        std::lock_guard<std::mutex> lock(Sdk().lock);
        if (!Sdk().initialised) {
            if (error)
                *error = DH_ERR_NOT_INIT;
            return Fail(DH_ERR_NOT_INIT);
        }
    }
    if (!address || !user || !password || !device) {
        if (error)
            *error = DH_ERR_ARGUMENT;
        return Fail(DH_ERR_ARGUMENT);
    }
    // The type needs its namespace here, because inside dhsdk the plain name finds this function.
    auto login = std::make_shared<dh::Login>();
    // With the keep-alive the other stand-ins use, so that a device that stops answering is reported lost too.
    login->client = sdkstandin::NewConnection();
    login->address = address;
    login->port = port;
    // Registered before connecting, so that CutOff in Cleanup can reach a login that has no handle
    // yet.
    sdkstandin::LoginsUnderWay::Entry underWay(Sdk().underWay, login->client);
    const int rc = sdkstandin::ConnectAndLogin(*login->client, "maple", address, port, user, password, 3000,
                                               &login->info);
    if (rc != devsim::Ok) {
        if (error)
            *error = int(ErrorOf(rc));
        return Fail(ErrorOf(rc));
    }
    CopyText(device->serial, sizeof device->serial, login->info.serial);
    device->alarmInputs = ClampByte(login->info.alarmInputs);
    device->alarmOutputs = ClampByte(login->info.alarmOutputs);
    device->disks = ClampByte(login->info.disks);
    device->deviceType = ClampByte(login->info.typeCode);
    // Network channels are counted in with the built-in ones: 16 and 4 are reported as 20.
    device->channels = ClampByte(login->info.channels + login->info.ipChannels);
    int handle = 0;
    {
        // Test and insert share one lock, so the login is either in the table before Cleanup swaps
        // it or not entered. The flag alone would miss a Cleanup followed by a new Init.
        std::lock_guard<std::mutex> lock(Sdk().lock);
        // A clean-up meanwhile cut the login off: it fails, whatever the device answered.
        if (Sdk().initialised && underWay.Stands()) {
            handle = NewHandle();
            Sdk().logins[handle] = login;
        }
    }
    // Still 0 means the login was not entered. The device may have accepted it, so the connection
    // is closed here.
    if (handle == 0) {
        login->client->Close();
        if (error)
            *error = DH_ERR_NOT_INIT;
        return Fail(DH_ERR_NOT_INIT);
    }
    // The client holds the handler and the login holds the client, so a shared pointer in the
    // handler would be a cycle that keeps both alive.
    std::weak_ptr<dh::Login> weak = login;
    // Told once: by the handler, or below when the connection went before the handler was in place.
    auto told = std::make_shared<std::atomic<bool>>(false);
    // The atomic exchange lets one caller through when the handler and the check below run at the
    // same time.
    auto tell = [handle, weak, told] {
        auto self = weak.lock();
        if (!self || told->exchange(true))
            return;
        DhDisconnectCallback callback;
        void *user;
        {
            std::lock_guard<std::mutex> lock(Sdk().lock);
            callback = Sdk().disconnect;
            user = Sdk().disconnectUser;
        }
        std::vector<char> text(self->address.begin(), self->address.end());
        text.push_back(0);
        if (callback)
            callback(handle, text.data(), self->port, user);
    };
    // The handler is set first and the connection tested after it; the other way round, a loss
    // between the two steps would go unreported. The callback can therefore run before the caller
    // has received the handle.
    login->client->SetDisconnectHandler([tell](int) { tell(); });
    if (!login->client->IsConnected())
        tell();
    if (error)
        *error = 0;
    return handle;
}

int Logout(int handle)
{
    // Keeps the login alive after its table entry is erased, for the requests to the client below.
    std::shared_ptr<dh::Login> login;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        auto it = Sdk().logins.find(handle);
        if (it == Sdk().logins.end())
            return Fail(DH_ERR_HANDLE);
        login = it->second;
        Sdk().logins.erase(it);
        // Streams and talks hold the login through their own pointers, so those belonging to it
        // are dropped along with it. Erase returns the next entry, which keeps the loop valid.
        for (auto s = Sdk().streams.begin(); s != Sdk().streams.end();)
            s = s->second->login == login ? Sdk().streams.erase(s) : std::next(s);
        for (auto t = Sdk().talks.begin(); t != Sdk().talks.end();)
            t = t->second->login == login ? Sdk().talks.erase(t) : std::next(t);
    }
    // Taken off first, so that a logout the caller asked for is not reported as a lost connection.
    login->client->SetDisconnectHandler(nullptr);
    // The result is not looked at: the handle is gone by now, whatever the device answers.
    login->client->Logout(3000);
    return 1;
}

// One callback serves all logins. SendEvent reads it anew for each event, so a change takes effect
// from the next one.
void SetMessageCallback(DhMessageCallback callback, void *user)
{
    std::lock_guard<std::mutex> lock(Sdk().lock);
    Sdk().message = callback;
    Sdk().messageUser = user;
}

int StartListen(int handle)
{
    auto login = FindLogin(handle);
    if (!login)
        return 0;
    {
        std::lock_guard<std::mutex> lock(login->lock);
        if (login->listening)
            return 1;
        // Set before subscribing, so that a second call meanwhile returns 1 instead of subscribing
        // twice. The lock is released before Subscribe because the event handler takes it in
        // SendEvent.
        login->listening = true;
        // Channels left on from an earlier subscription would otherwise show up in the first
        // message of the new one.
        login->active.clear();
    }
    std::weak_ptr<dh::Login> weak = login;
    const int rc = login->client->Subscribe(
        [handle, weak](int channel, int kind, bool active) {
            if (auto self = weak.lock())
                SendEvent(handle, self, channel, kind, active);
        },
        5000);
    if (rc != devsim::Ok) {
        std::lock_guard<std::mutex> lock(login->lock);
        // Taken back so that a later call can try again.
        login->listening = false;
        return Fail(ErrorOf(rc));
    }
    return 1;
}

// Stopping when nothing is subscribed counts as success and sends nothing to the device.
int StopListen(int handle)
{
    auto login = FindLogin(handle);
    if (!login)
        return 0;
    {
        std::lock_guard<std::mutex> lock(login->lock);
        if (!login->listening)
            return 1;
        login->listening = false;
    }
    const int rc = login->client->Unsubscribe(5000);
    return rc == devsim::Ok ? 1 : Fail(ErrorOf(rc));
}

// Counts the acknowledgement on the login; nothing is sent to the device.
int AliveAck(int handle)
{
    auto login = FindLogin(handle);
    if (!login)
        return 0;
    std::lock_guard<std::mutex> lock(login->lock);
    ++login->keepAliveAcks;
    return 1;
}

int KeyFrame(int handle, int channel, int sub)
{
    auto login = FindLogin(handle);
    if (!login)
        return 0;
    const int rc = login->client->RequestKeyFrame(channel, sub ? 1 : 0, 3000);
    return rc == devsim::Ok ? 1 : Fail(ErrorOf(rc));
}

// Answers the device and network commands and refuses others with a device error. The channel
// argument is not read; for the device command the buffer size picks the answer.
int GetConfig(int handle, uint32_t command, int channel, void *buffer, uint32_t size, int *returned, int waitMs)
{
    // Set first, so that a failure reports no bytes.
    if (returned)
        *returned = 0;
    auto login = FindLogin(handle);
    if (!login)
        return 0;
    if (!buffer)
        return Fail(DH_ERR_ARGUMENT);
    // The buffer tells the two answers apart: channel -1 with room for the channel records asks for all of them.
    if (command == DH_CONFIG_DEVICE && size < DH_CHANNEL_RECORDS * sizeof(DhChannelRecord)) {
        if (size < sizeof(DhDeviceConfig))
            return Fail(DH_ERR_ARGUMENT);
        // Filled locally and then copied, so the caller's buffer needs no particular alignment and
        // bytes beyond the record stay untouched.
        DhDeviceConfig config;
        std::memset(&config, 0, sizeof config);
        config.size = sizeof config;
        CopyText(config.firmware, sizeof config.firmware, login->info.firmware);
        CopyText(config.typeText, sizeof config.typeText, login->info.typeText);
        CopyText(config.serial, sizeof config.serial, login->info.serial);
        config.ipChannels = ClampByte(login->info.ipChannels);
        config.deviceValue = ClampByte(login->info.deviceValue);
        std::memcpy(buffer, &config, sizeof config);
        if (returned)
            *returned = sizeof config;
        return 1;
    }
    if (command == DH_CONFIG_DEVICE) {
        auto *records = static_cast<DhChannelRecord *>(buffer);
        std::memset(records, 0, DH_CHANNEL_RECORDS * sizeof(DhChannelRecord));
        const int count = std::min<int>(DH_CHANNEL_RECORDS, login->info.channels + login->info.ipChannels);
        // Records past the device's channel count are filled in as well, with their size and a
        // name if the login information has one.
        for (int c = 0; c < DH_CHANNEL_RECORDS; ++c) {
            records[c].size = sizeof(DhChannelRecord);
            std::string name;
            std::vector<uint8_t> stored;
            // A name stored on the device wins, even an empty one; the login's list is used when
            // the request fails. The wait is passed to each request anew, so 16 channels can mean
            // 16 waits.
            if (c < count && login->client->GetConfig("channel-name", c, &stored, waitMs) == devsim::Ok)
                name.assign(stored.begin(), stored.end());
            else if (c < int(login->info.channelNames.size()))
                name = login->info.channelNames[size_t(c)];
            CopyText(records[c].name, sizeof records[c].name, ToCp936(name));
        }
        if (returned)
            *returned = DH_CHANNEL_RECORDS * sizeof(DhChannelRecord);
        return 1;
    }
    if (command == DH_CONFIG_NET) {
        if (size < sizeof(DhNetRecord))
            return Fail(DH_ERR_ARGUMENT);
        DhNetRecord record;
        std::vector<uint8_t> stored;
        // Reads back the raw bytes that SetConfig stored under the same key and index.
        const int rc = login->client->GetConfig("maple.net", 0, &stored, waitMs);
        // Three outcomes: a stored record of the right size is used, a missing one or one of
        // another size gives the default, and other errors go to the caller.
        if (rc == devsim::Ok && stored.size() == sizeof record)
            std::memcpy(&record, stored.data(), sizeof record);
        else if (rc == devsim::Ok || rc == devsim::NotFound)
            DefaultNetRecord(*login, &record);
        else
            return Fail(ErrorOf(rc));
        std::memcpy(buffer, &record, sizeof record);
        if (returned)
            *returned = sizeof record;
        return 1;
    }
    return Fail(DH_ERR_DEVICE);
}

int SetConfig(int handle, uint32_t command, int, void *buffer, uint32_t size, int waitMs)
{
    auto login = FindLogin(handle);
    if (!login)
        return 0;
    // The size must match exactly, because GetConfig ignores a stored record of any other length.
    if (command != DH_CONFIG_NET || !buffer || size != sizeof(DhNetRecord))
        return Fail(DH_ERR_ARGUMENT);
    const int rc = login->client->SetConfig("maple.net", 0, buffer, size, waitMs);
    return rc == devsim::Ok ? 1 : Fail(ErrorOf(rc));
}

int IoControl(int handle, int type, void *data, int size)
{
    auto login = FindLogin(handle);
    if (!login)
        return 0;
    // A negative size is refused before the cast to size_t, where -1 would become a huge length.
    // No data with size 0 is allowed.
    if (size < 0 || (size > 0 && !data))
        return Fail(DH_ERR_ARGUMENT);
    const int rc = login->client->SetConfig("maple.io", type, data, size_t(size), 3000);
    return rc == devsim::Ok ? 1 : Fail(ErrorOf(rc));
}

int QueryState(int handle, int kind, char *buffer, int size, int *returned, int)
{
    if (returned)
        *returned = 0;
    auto login = FindLogin(handle);
    if (!login)
        return 0;
    // The cast to int matters: compared with an unsigned sizeof, a size of -1 would count as large
    // and pass.
    if (kind != DH_STATE_TALK_FORMATS || !buffer || size < int(sizeof(DhTalkFormats)))
        return Fail(DH_ERR_ARGUMENT);
    // The formats are fixed and the device is not asked, though the handle must still be a valid
    // login.
    DhTalkFormats formats;
    std::memset(&formats, 0, sizeof formats);
    formats.count = 2;
    formats.entries[0].encodeType = 14;   // A-law
    formats.entries[0].bits = 8;
    formats.entries[0].sampleRate = 8000;
    formats.entries[1].encodeType = 1;    // PCM
    formats.entries[1].bits = 16;
    formats.entries[1].sampleRate = 8000;
    std::memcpy(buffer, &formats, sizeof formats);
    if (returned)
        *returned = sizeof formats;
    return 1;
}

int Ptz(int handle, int channel, uint32_t command, int v1, int v2, int v3, int stop)
{
    auto login = FindLogin(handle);
    if (!login)
        return 0;
    const int rc = login->client->SendPtz(channel, int(command), v1, v2, v3, stop, devsim::PresetNone, 0, 3000);
    return rc == devsim::Ok ? 1 : Fail(ErrorOf(rc));
}

// Kind 2 stores the talk encoding in the login, and value must then point to a whole DhTalkEncode.
// Kind 1 is accepted without effect, and other kinds are argument errors.
int DeviceMode(int handle, int kind, void *value)
{
    auto login = FindLogin(handle);
    if (!login)
        return 0;
    if (kind == 2) {
        if (!value)
            return Fail(DH_ERR_ARGUMENT);
        std::lock_guard<std::mutex> lock(login->lock);
        std::memcpy(&login->talkEncode, value, sizeof login->talkEncode);
        return 1;
    }
    return kind == 1 ? 1 : Fail(DH_ERR_ARGUMENT);
}

// Null leaves the earlier timing in place.
void NetTiming(const DhNetTiming *timing)
{
    if (!timing)
        return;
    std::lock_guard<std::mutex> lock(Sdk().lock);
    Sdk().timing = *timing;
}

// Reading does not clear the code, and the successful paths here do not reset it, so it means
// something only right after a call that failed on the same thread.
uint32_t LastError()
{
    return t_lastError;
}

int StartTalk(int handle, DhTalkCallback callback, void *user)
{
    auto login = FindLogin(handle);
    if (!login)
        return 0;
    auto talk = std::make_shared<Talk>();
    talk->login = login;
    int talkHandle;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        // Taken before the talk starts, because the data callback carries the handle and may run
        // before StartTalk returns. If the start fails, the number is simply skipped.
        talkHandle = NewHandle();
    }
    const int rc = login->client->StartTalk(
        [talkHandle, callback, user](int, const uint8_t *data, size_t length) {
            if (callback)
                callback(talkHandle, const_cast<unsigned char *>(data), int(length), 1, user);
        },
        &talk->talkId, 5000);
    if (rc != devsim::Ok)
        return Fail(ErrorOf(rc));
    // Entered once talkId is filled in, so TalkSend and StopTalk cannot find a talk without its
    // id.
    std::lock_guard<std::mutex> lock(Sdk().lock);
    Sdk().talks[talkHandle] = talk;
    return talkHandle;
}

// Failure is -1 here and not 0, since 0 is the valid result of sending no bytes.
int TalkSend(int handle, char *data, uint32_t length)
{
    std::shared_ptr<Talk> talk = FindEntry(Sdk().talks, handle);
    if (!talk)
        return -1;
    if (!data && length)
        return SetError(DH_ERR_ARGUMENT), -1;
    const int rc = talk->login->client->SendTalk(talk->talkId, data, length);
    return rc == devsim::Ok ? int(length) : (SetError(ErrorOf(rc)), -1);
}

int StopTalk(int handle)
{
    // Looked up and removed in one step, so of two calls for the same handle one stops the talk
    // and the other gets a handle error.
    std::shared_ptr<Talk> talk = FindEntry(Sdk().talks, handle, true);
    if (!talk)
        return 0;
    talk->login->client->StopTalk(talk->talkId, 3000);
    return 1;
}

} // namespace dhsdk

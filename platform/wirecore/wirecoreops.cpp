// Wirecore operations: start/end, login/logout, alarm channel, live streams, talk, PTZ, device control, look-up.
#include "wirecoreops.h"

#include "namelookup.h"
#include "threadstart.h"

#include <atomic>
#include <cstring>
#include <ctime>

namespace wirecore {

namespace {

constexpr int kKeepAliveMs = 2000; // a device that stops answering counts as lost after three of these
constexpr int kRequestMs = 5000;

// Zero and negative waits both mean the fallback.
int WaitOr(int waitMs, int fallback) { return waitMs > 0 ? waitMs : fallback; }

// The position in the table is the kind's code, so "NVR" gives 1 and the order must not change.
// The match is exact; an unknown text counts as a DVR.
int KindFromText(const std::string &kind)
{
    static const char *kinds[] = {"DVR", "NVR", "IPC", "HVR", "IVR", "MVR"};
    for (int i = 0; i < 6; ++i)
        if (kind == kinds[i])
            return i;
    return WIRECORE_KIND_DVR;
}

// At most size - 1 characters are copied over zeros, so the field is ended even when the text is
// cut. The size must be at least 1.
void CopyText(char *out, size_t size, const std::string &text)
{
    std::memset(out, 0, size);
    std::strncpy(out, text.c_str(), size - 1);
}

// Device event -> the message Rowan gets. False for events Wirecore does not report.
bool ToMessage(int channel, int kind, bool active, WirecoreMessage *m)
{
    // Channel and status are set before the kind is known, so on a false return the message is
    // half filled and must not be passed on.
    m->channel = channel;
    m->status = active ? WIRECORE_STATUS_ACTIVE : WIRECORE_STATUS_ENDED;
    switch (kind) {
    case devsim::EventAlarmInput: m->kind = WIRECORE_EVENT_ALARM_INPUT; return true;
    case devsim::EventMotion: m->kind = WIRECORE_EVENT_MOTION; return true;
    case devsim::EventVideoLoss: m->kind = WIRECORE_EVENT_VIDEO_LOSS; return true;
    case devsim::EventVideoBlind: m->kind = WIRECORE_EVENT_VIDEO_BLIND; return true;
    // Disk events belong to no channel, so the field tells the two apart instead: 0 for a full
    // disk, 1 for a disk error.
    case devsim::EventDiskFull: m->kind = WIRECORE_EVENT_DISK; m->channel = 0; return true;
    case devsim::EventDiskError: m->kind = WIRECORE_EVENT_DISK; m->channel = 1; return true;
    default: return false;
    }
}

// Looks up and removes under one lock, so of two stops on the same handle only one gets the object
// and the other sees null. The caller must not hold the state's lock, which is taken here.
template <class T> std::shared_ptr<T> Take(std::map<int, std::shared_ptr<T>> &table, int handle)
{
    State &s = GetState();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = table.find(handle);
    if (it == table.end())
        return nullptr;
    std::shared_ptr<T> p = it->second;
    table.erase(it);
    return p;
}

// The shared pointer returned keeps the object alive if another thread removes it from the table
// meanwhile.
template <class T> std::shared_ptr<T> Get(std::map<int, std::shared_ptr<T>> &table, int handle)
{
    State &s = GetState();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = table.find(handle);
    return it == table.end() ? nullptr : it->second;
}

} // namespace

void FillDeviceInfo(const devsim::DeviceInfo &d, WirecoreDeviceInfo *info)
{
    std::memset(info, 0, sizeof(*info));
    CopyText(info->firmware, sizeof(info->firmware), d.firmware);
    // The time is this machine's at the moment of filling, not one the device sent.
    info->time = ToWirecoreTime(std::time(nullptr));
    CopyText(info->text, sizeof(info->text), d.serial);
    info->analogChannels = ClampCount(d.channels);
    info->alarmInputs = ClampCount(d.alarmInputs);
    info->alarmOutputs = ClampCount(d.alarmOutputs);
    info->deviceValue = d.deviceValue;
    info->deviceKind = KindFromText(d.kind);
    info->disks = ClampCount(d.disks);
    info->ipChannels = ClampCount(d.ipChannels);
    CopyText(info->typeText, sizeof(info->typeText), d.typeText);
}

// The callback is in place before the library counts as started, so no login can succeed without
// it. A second call just replaces it.
int Start(WirecoreDisconnectCallback cb, void *user)
{
    State &s = GetState();
    s.disconnect.Set(cb, user);
    std::lock_guard<std::mutex> g(s.lock);
    s.started = true;
    SetError(WIRECORE_ERR_NONE);
    return 1;
}

// Works in a fixed order: refuse new logins, cut off those under way, close all connections, log
// out, clear the callbacks, then end the hand-over thread.
void End()
{
    State &s = GetState();
    {
        // The flag goes first: LoginDevice checks it under the same lock when it enters its login
        // in the table, so after this block no login can be added behind the copy made below.
        std::lock_guard<std::mutex> g(s.lock);
        s.started = false;
    }
    // A login being made now fails at once, one still looking its name up too; none starts any more.
    ++s.ends;
    s.underWay.CutOff();
    // Copied out because Logout takes the same lock and erases from this very table.
    std::vector<int> logins;
    std::vector<std::shared_ptr<Login>> connections;
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (auto &it : s.logins) {
            logins.push_back(it.first);
            connections.push_back(it.second);
        }
    }
    // Every connection is closed first, so that the end waits on no device: a stop, request or log-out waiting for
    // one that stopped answering ends at once, and the log-outs below find their connections closed.
    for (auto &login : connections)
        login->client.Close();
    for (int h : logins)
        Logout(h);
    s.disconnect.Clear();
    s.message.Clear();
    std::thread handOver;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.started = false;
        // Stop flag and thread are taken under one lock, so SetDataCallback sees either a running
        // thread or none, and can start a new one after a later Start.
        s.handOverStop = true;
        handOver = std::move(s.handOverThread);
    }
    s.handOverWake.notify_all();
    // The library may be unloaded once this returns: no thread of ours may still be running its code.
    if (handOver.joinable()) {
        // A thread cannot join itself, so an End called from a data callback lets it go instead.
        if (handOver.get_id() == std::this_thread::get_id())
            handOver.detach(); // ended from a callback it hands on: it returns right after
        else
            handOver.join();
    }
}

// Sets the defaults for later logins; those under way have already read theirs. Values of zero or
// less mean 5000 ms and one attempt.
int ConnectTime(int waitMs, int attempts)
{
    State &s = GetState();
    std::lock_guard<std::mutex> g(s.lock);
    s.connectWaitMs = waitMs > 0 ? waitMs : 5000;
    s.connectAttempts = attempts > 0 ? attempts : 1;
    return 1;
}

// Resolves the address, connects, logs in, enters the login in the table and then sets the
// disconnect handler. Until it is in the table the login is known only to the under-way list,
// which is how End reaches it. Returns the handle, or 0 with the error set both for LastError and
// in `error`.
int LoginDevice(const char *address, unsigned short port, const char *user, const char *password,
                WirecoreDeviceInfo *info, int flags, int *error, int waitMs, int tunnel)
{
    auto fail = [&](int code) {
        SetError(code);
        if (error)
            *error = code;
        return 0;
    };
    // Read before the started check: an End after it is seen by the name look-up.
    const uint64_t endsAtStart = GetState().ends.load();
    if (!IsStarted())
        return fail(WIRECORE_ERR_NOT_STARTED);
    if (!address || !user || !password)
        return fail(WIRECORE_ERR_ARGUMENT);
    // Flag 256: the address may be a name registered with the maker's name server.
    std::string named;
    // A loopback address needs no look-up even with the flag set, and then keeps the caller's
    // port. For a name, the port comes from the name service.
    if ((flags & 256) && !devsim::IsLoopbackAddress(address)) {
        int namedPort = 0;
        State &s = GetState();
        if (devsim::ResolveRegisteredName(address, &named, &namedPort, 3000,
                                          [&s, endsAtStart] { return s.ends.load() != endsAtStart; })
            != devsim::NameFound)
            return fail(WIRECORE_ERR_ADDRESS);
        // Points into `named`, which is declared outside this block so that the text lives until
        // the end of the call.
        address = named.c_str();
        port = static_cast<unsigned short>(namedPort);
    }
    if (!devsim::IsLoopbackAddress(address))
        return fail(WIRECORE_ERR_ADDRESS);
    int attempts;
    int wait;
    {
        // Copied under the lock, so that no lock is held during the slow connect.
        State &s = GetState();
        std::lock_guard<std::mutex> g(s.lock);
        attempts = s.connectAttempts;
        wait = WaitOr(waitMs, s.connectWaitMs);
    }
    auto login = std::make_shared<Login>();
    login->address = address;
    login->port = port;
    login->client.SetKeepAlive(kKeepAliveMs);
    // The pointer leads to the client but shares ownership of the whole login, so End can cut the
    // client off without it being freed underneath.
    sdkstandin::LoginsUnderWay::Entry underWay(GetState().underWay,
                                               std::shared_ptr<devsim::Client>(login, &login->client));
    int rc = devsim::ConnectFailed;
    // Each attempt gets the full wait: 3 attempts of 5000 ms may take 15 seconds. Only connecting
    // is repeated; a refused login is not tried again.
    for (int i = 0; i < attempts && rc != devsim::Ok; ++i)
        rc = login->client.Connect(address, port, wait);
    if (rc != devsim::Ok)
        return fail(ErrorFromResult(rc));
    rc = login->client.Login(kMake, user, password, &login->info, wait);
    if (rc != devsim::Ok) {
        login->client.Close();
        return fail(ErrorFromResult(rc));
    }
    {
        State &s = GetState();
        std::lock_guard<std::mutex> g(s.lock);
        // An end meanwhile cut the login off: it fails, whatever the device answered.
        if (s.started && underWay.Stands()) {
            // The handle is given out and entered in one locked step, so a login in the table has
            // its handle set.
            login->handle = s.NewHandle();
            s.logins[login->handle] = login;
        }
    }
    // Still 0 means it was not entered in the table, because an End came in between.
    if (login->handle == 0) {
        login->client.Close();
        return fail(WIRECORE_ERR_NOT_STARTED);
    }
    const int handle = login->handle;
    // The loss is told once: by the handler, or below when the connection went before the handler was in place.
    auto told = std::make_shared<std::atomic<bool>>(false);
    // Captures the handle and the flag but not the login, so the client does not hold a pointer to
    // its own owner. It can be set only now, as the callback needs the handle.
    login->client.SetDisconnectHandler([handle, told](int reason) {
        if (told->exchange(true))
            return;
        GetState().disconnect.Call(handle,
                                   reason == devsim::Timeout ? int(WIRECORE_DISCONNECT_LOST)
                                                             : int(WIRECORE_DISCONNECT_CLOSED),
                                   0);
    });
    // If the handler has already told the loss, the login goes on and returns its handle, since
    // the application was given that handle in the callback. Otherwise this branch claims the flag
    // and the callback stays silent.
    if (!login->client.IsConnected() && !told->exchange(true)) {
        // The device went away right after answering: a login nobody would hear about again fails instead.
        {
            State &s = GetState();
            std::lock_guard<std::mutex> g(s.lock);
            s.logins.erase(handle);
        }
        login->client.SetDisconnectHandler(nullptr);
        login->client.Close();
        return fail(WIRECORE_ERR_DISCONNECTED);
    }
    if (info)
        FillDeviceInfo(login->info, info);
    if (error)
        *error = WIRECORE_ERR_NONE;
    SetError(WIRECORE_ERR_NONE);
    return handle;
}

// Takes the login and all that hangs on it out of the tables in one locked step, then winds it
// down without the lock. A second log-out of the same handle finds nothing and fails.
int Logout(int handle)
{
    std::shared_ptr<Login> login;
    std::vector<std::shared_ptr<Stream>> streams;
    std::vector<std::shared_ptr<Talk>> talks;
    std::vector<int> playbacks;
    {
        State &s = GetState();
        std::lock_guard<std::mutex> g(s.lock);
        auto it = s.logins.find(handle);
        if (it == s.logins.end()) {
            SetError(WIRECORE_ERR_HANDLE);
            return 0;
        }
        login = it->second;
        s.logins.erase(it);
        for (auto i = s.streams.begin(); i != s.streams.end();) {
            if (i->second->login == handle) {
                streams.push_back(i->second);
                // erase returns the next element, so the iterator is moved on only in the other
                // branch.
                i = s.streams.erase(i);
            } else {
                ++i;
            }
        }
        for (auto i = s.talks.begin(); i != s.talks.end();) {
            if (i->second->login == handle) {
                talks.push_back(i->second);
                i = s.talks.erase(i);
            } else {
                ++i;
            }
        }
        // Only the handles are collected, since StopPlayback works by handle and is called once
        // the lock is free.
        for (auto &p : s.playbacks)
            if (p.second->login == handle)
                playbacks.push_back(p.first);
    }
    for (int p : playbacks)
        StopPlayback(p);
    // Streams and talks are not stopped one by one on the device: their callbacks are cleared here
    // and the closing connection ends them.
    for (auto &st : streams)
        st->data.Clear();
    for (auto &t : talks)
        t->echo.Clear();
    // Removed before closing, so that a log-out asked for is not reported as a lost connection.
    login->client.SetDisconnectHandler(nullptr);
    login->client.Logout(2000); // closes; no handler of this login runs after it
    SetError(WIRECORE_ERR_NONE);
    return 1;
}

// One callback serves all logins; the handle passed to it tells which device the event came from.
int SetMessageCallback(WirecoreMessageCallback cb, void *user)
{
    GetState().message.Set(cb, user);
    return 1;
}

// From here the device's events reach the message callback until CloseAlarm or the log-out.
int OpenAlarm(int handle)
{
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    int rc = login->client.Subscribe([handle](int channel, int kind, bool active) {
        // Lives only for this call, so the callback must copy whatever it wants to keep.
        WirecoreMessage m;
        if (ToMessage(channel, kind, active, &m))
            GetState().message.Call(handle, static_cast<const WirecoreMessage *>(&m));
    }, kRequestMs);
    if (rc == devsim::Ok) {
        // Set only after the device accepted, so CloseAlarm refuses a channel that never opened.
        std::lock_guard<std::mutex> g(GetState().lock);
        login->alarmOpen = true;
    }
    return Done(rc);
}

int CloseAlarm(int handle)
{
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    {
        std::lock_guard<std::mutex> g(GetState().lock);
        // Test and reset share one lock, so of two closes at once only one unsubscribes and the
        // other is refused.
        if (!login->alarmOpen) {
            SetError(WIRECORE_ERR_REFUSED);
            return 0;
        }
        login->alarmOpen = false;
    }
    // the handler is gone once Unsubscribe returns, whether or not the device still answers
    login->client.Unsubscribe(kRequestMs);
    SetError(WIRECORE_ERR_NONE);
    return 1;
}

// Frames may arrive before the caller has set a data callback, or even before this returns. They
// are kept from the latest key frame on and handed over once a callback is set, so that the
// picture can start at once.
int StartLive(int handle, const WirecoreLiveRequest *request, int waitMs)
{
    if (!request) {
        SetError(WIRECORE_ERR_ARGUMENT);
        return 0;
    }
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    auto stream = std::make_shared<Stream>();
    stream->login = handle;
    // The client's handler holds the stream weakly, so a stopped stream is freed and late frames
    // find nothing to go to.
    std::weak_ptr<Stream> weak = stream;
    {
        std::lock_guard<std::mutex> g(GetState().lock);
        // Given out before the stream starts, because the handler needs it for the first frame.
        stream->handle = GetState().NewHandle();
    }
    const int sh = stream->handle;
    int rc = login->client.StartStream(request->channel, request->stream ? 1 : 0,
                                       [weak, sh](int, int type, int64_t, const uint8_t *data, size_t length) {
                                           std::shared_ptr<Stream> st = weak.lock();
                                           if (!st)
                                               return;
                                           // Held while frames are kept and while they are handed
                                           // on, here and in HandOverLoop, so early frames and
                                           // live ones do not overtake each other.
                                           std::lock_guard<std::mutex> g(st->deliverLock);
                                           if (!st->HandOverEarly()) {
                                               if (type == devsim::FrameVideoI)
                                                   st->early.clear();
                                               if (!st->early.empty() || type == devsim::FrameVideoI)
                                                   if (st->early.size() < 250)
                                                       st->early.emplace_back(
                                                           type, std::vector<uint8_t>(data, data + length));
                                               return;
                                           }
                                           // Points to the client's data without copying it, so
                                           // the frame holds only during the callback.
                                           WirecoreFrame f{type, data, static_cast<int>(length)};
                                           st->data.Call(sh, static_cast<const WirecoreFrame *>(&f));
                                       },
                                       &stream->devsimId, WaitOr(waitMs, kRequestMs));
    if (rc != devsim::Ok) {
        Done(rc);
        return 0;
    }
    {
        // Entered only once the device accepted; a refused stream is freed when this call returns.
        std::lock_guard<std::mutex> g(GetState().lock);
        GetState().streams[sh] = stream;
    }
    SetError(WIRECORE_ERR_NONE);
    return sh;
}

// Taken out of the table first, so the handle is dead at once and a second stop fails.
int StopLive(int handle)
{
    std::shared_ptr<Stream> st = Take(GetState().streams, handle);
    if (!st) {
        SetError(WIRECORE_ERR_HANDLE);
        return 0;
    }
    // Cleared before the device is asked to stop, so its frames during that wait no longer reach
    // the application.
    st->data.Clear();
    std::shared_ptr<Login> login = FindLogin(st->login);
    // A login already gone took the stream with it, so the stop still counts as done. A device
    // that does not answer does not make it fail either.
    if (login)
        login->client.StopStream(st->devsimId, kRequestMs);
    SetError(WIRECORE_ERR_NONE);
    return 1;
}

namespace {

// Runs on the one hand-over thread. SetDataCallback queues a stream, and this loop passes its
// early frames to the callback.
void HandOverLoop()
{
    State &s = GetState();
    std::unique_lock<std::mutex> g(s.lock);
    for (;;) {
        s.handOverWake.wait(g, [&] { return s.handOverStop || !s.handOvers.empty(); });
        // Tested after the wait instead of the stop flag, so streams queued before a stop are
        // still served.
        if (s.handOvers.empty())
            return; // stopped, and nothing is left to hand on
        std::shared_ptr<Stream> st = s.handOvers.front().lock();
        s.handOvers.pop_front();
        // The state's lock is released before the callback runs, as the callback may call back
        // into this library.
        g.unlock();
        if (st) {
            std::lock_guard<std::mutex> d(st->deliverLock);
            st->HandOverEarly();
        }
        // Dropped before locking again, because this may be the last owner, and freeing a stream
        // should not happen under the state's lock.
        st.reset();
        g.lock();
    }
}

} // namespace

int SetDataCallback(int handle, WirecoreDataCallback cb, void *user)
{
    std::shared_ptr<Stream> st = Get(GetState().streams, handle);
    if (!st || !cb) {
        SetError(st ? WIRECORE_ERR_ARGUMENT : WIRECORE_ERR_HANDLE);
        return 0;
    }
    // Set before the stream is queued, so the hand-over thread finds the callback when it gets
    // there.
    st->data.Set(cb, user);
    // Frames that came before the callback go out now, on a thread of ours (callbacks never run on the caller's),
    // not when the next frame happens to arrive.
    State &s = GetState();
    bool handing = true;
    {
        std::lock_guard<std::mutex> g(s.lock);
        // Started on first use and then shared by all streams. After an End the thread is no
        // longer joinable, so the next call starts another.
        if (!s.handOverThread.joinable()) {
            // An earlier End left this true; the new thread would then leave as soon as its queue
            // was empty.
            s.handOverStop = false;
            handing = devsim::TryStartThread(&s.handOverThread, &HandOverLoop);
        }
        if (handing)
            s.handOvers.push_back(st);
    }
    if (!handing) {
        // Without that thread nothing could be handed over: the call fails, told.
        st->data.Clear();
        SetError(WIRECORE_ERR_RESOURCES);
        return 0;
    }
    s.handOverWake.notify_one();
    return 1;
}

// Clears whatever callback is set; the callback and user value passed in are not compared. The
// stream itself goes on until StopLive.
int RemoveDataCallback(int handle, WirecoreDataCallback, void *)
{
    std::shared_ptr<Stream> st = Get(GetState().streams, handle);
    if (!st) {
        SetError(WIRECORE_ERR_HANDLE);
        return 0;
    }
    st->data.Clear();
    return 1;
}

int LiveSound(int handle, int on)
{
    std::shared_ptr<Stream> st = Get(GetState().streams, handle);
    if (!st) {
        SetError(WIRECORE_ERR_HANDLE);
        return 0;
    }
    // The stream keeps its login's handle, not the login, so it is looked up for each request and
    // may be gone by now.
    std::shared_ptr<Login> login = FindLogin(st->login);
    if (!login)
        return 0;
    return Done(login->client.SetSound(st->devsimId, on != 0, kRequestMs));
}

// Takes the login's handle, not a live stream's. Any stream value other than 0 means stream 1.
int KeyFrame(int handle, int channel, int stream)
{
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    return Done(login->client.RequestKeyFrame(channel, stream ? 1 : 0, kRequestMs));
}

int Ptz(int handle, int channel, int command, int v1, int v2, int v3, unsigned char stop)
{
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    // Wirecore's preset commands: 17 set, 18 clear, 19 go to; the preset number is the first value.
    int op = command == 17 ? devsim::PresetSet : command == 18 ? devsim::PresetClear
                                                : command == 19 ? devsim::PresetGoto : devsim::PresetNone;
    // The first value goes out twice, as a plain value and as the preset number: command 19 with 5
    // goes to preset 5. For other commands the operation is PresetNone.
    return Done(login->client.SendPtz(channel, command, v1, v2, v3, stop, op, v1, kRequestMs));
}

int DeviceControl(int handle, int value, int waitMs)
{
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    return Done(login->client.DeviceControl(value, WaitOr(waitMs, kRequestMs)));
}

// Built like StartLive: the handle comes first, the client holds the talk weakly, and the table
// gets it only after the device accepted.
int StartTalk(int handle, WirecoreTalkCallback cb, void *user)
{
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    auto talk = std::make_shared<Talk>();
    talk->login = handle;
    // Set before the talk starts, so that no audio arrives without a callback.
    talk->echo.Set(cb, user);
    {
        std::lock_guard<std::mutex> g(GetState().lock);
        talk->handle = GetState().NewHandle();
    }
    const int th = talk->handle;
    std::weak_ptr<Talk> weak = talk;
    int rc = login->client.StartTalk([weak, th](int, const uint8_t *data, size_t length) {
        std::shared_ptr<Talk> t = weak.lock();
        if (t)
            t->echo.Call(th, reinterpret_cast<const char *>(data), static_cast<int>(length),
                         static_cast<unsigned char>(1));
    }, &talk->devsimId, kRequestMs);
    if (rc != devsim::Ok) {
        Done(rc);
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(GetState().lock);
        GetState().talks[th] = talk;
    }
    SetError(WIRECORE_ERR_NONE);
    return th;
}

// Takes the talk's handle and finds the login through it. A length of 0 is allowed and passed on.
int SendTalk(int handle, const char *data, int length)
{
    std::shared_ptr<Talk> t = Get(GetState().talks, handle);
    if (!t || !data || length < 0) {
        SetError(t ? WIRECORE_ERR_ARGUMENT : WIRECORE_ERR_HANDLE);
        return 0;
    }
    std::shared_ptr<Login> login = FindLogin(t->login);
    if (!login)
        return 0;
    return Done(login->client.SendTalk(t->devsimId, data, static_cast<size_t>(length)));
}

// Same order as StopLive: out of the table, callback cleared, then the device told if its login
// still stands.
int StopTalk(int handle)
{
    std::shared_ptr<Talk> t = Take(GetState().talks, handle);
    if (!t) {
        SetError(WIRECORE_ERR_HANDLE);
        return 0;
    }
    t->echo.Clear();
    std::shared_ptr<Login> login = FindLogin(t->login);
    if (login)
        login->client.StopTalk(t->devsimId, kRequestMs);
    SetError(WIRECORE_ERR_NONE);
    return 1;
}

// Gives 1 for a known name, -1 for one not found and -10000 for an empty or null one. A look-up
// that timed out or was cut off by End also gives -1.
int LookupStatus(const char *name)
{
    // The maker's name server is devsim's name service, and a loopback address "resolves" to itself. An empty
    // name is the server's "unknown" answer; anything else it does not know is "not registered".
    if (!name || !*name)
        return -10000;
    if (devsim::IsLoopbackAddress(name))
        return 1;
    // A silent name service holds this for its whole wait, unless the SDK is cleaned up meanwhile.
    State &s = GetState();
    // Read before the look-up starts, so an End during it changes the count and stops the wait.
    const uint64_t endsAtStart = s.ends.load();
    return devsim::ResolveRegisteredName(name, nullptr, nullptr, 3000,
                                         [&s, endsAtStart] { return s.ends.load() != endsAtStart; })
            == devsim::NameFound
        ? 1
        : -1;
}

// LookupStatus keeps nothing between calls, so there is nothing to release and the call succeeds
// for any name.
int LookupRelease(const char *)
{
    return 1;
}

int LastErrorOp() { return LastError(); }

} // namespace wirecore

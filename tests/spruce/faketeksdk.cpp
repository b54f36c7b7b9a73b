/*
 * Imitates a device SDK in memory: Api and Dads hand out tables of local functions that log calls
 * as text and take their variable answers from a script. The script, the call log and the
 * registered callbacks live in the single State behind Get, so they carry over until Reset. Feed
 * and Message then act as the SDK's side, invoking the registered callbacks synchronously on the
 * calling thread. Callbacks run with the lock released, so they can call back into these
 * functions.
 */
#include "faketeksdk.h"

namespace faketek {

namespace {

void Log(const QString &line)
{
    Get().calls.Add(line);
}

// Takes no lock itself, so callers hold Get().lock while they use the reference.
Script &S()
{
    return Get().script;
}

// Uses up one scripted answer per PTZ call, in order, and reports success once the list is empty.
// With answers 0, 1 the first call fails and later ones succeed. It takes the lock, which is not
// recursive, so it must not be called with the lock held.
TEK_BOOL PtzResult()
{
    std::lock_guard<std::mutex> lock(Get().lock);
    return S().ptzResults.isEmpty() ? 1 : S().ptzResults.takeFirst();
}

TEK_BOOL Init() { Log("Init"); return 1; }
TEK_BOOL Cleanup() { Log("Cleanup"); return 1; }
TEK_BOOL SetConnectTime(uint32_t w, uint32_t t) { Log(QString("SetConnectTime %1 %2").arg(w).arg(t)); return 1; }
TEK_BOOL SetReconnect(uint32_t i, TEK_BOOL e) { Log(QString("SetReconnect %1 %2").arg(i).arg(e)); return 1; }

// The device record is filled in even when the scripted answer is a failure.
int Login(const char *address, uint16_t port, const char *user, const char *password, TekDeviceRecord *device)
{
    Log(QString("Login %1 %2 %3 %4").arg(address).arg(port).arg(user).arg(password));
    std::lock_guard<std::mutex> lock(Get().lock);
    *device = S().device;
    const int answer = S().loginAnswer;
    // Successive logins get distinct handles: an answer of 5 gives 5, 6, 7. A negative answer
    // stays as it is, so logins keep failing until the script changes.
    if (answer >= 0)
        ++S().loginAnswer;
    return answer;
}

TEK_BOOL Logout(int login) { Log(QString("Logout %1").arg(login)); return 1; }
// Keeps one callback for all logins; a later call replaces it and null removes it.
TEK_BOOL SetMessageCallback(TekMessageCallback callback, void *user)
{
    Log(QString("SetMessageCallBack %1").arg(callback ? "set" : "null"));
    std::lock_guard<std::mutex> lock(Get().lock);
    Get().messageCallback = callback;
    Get().messageUser = user;
    return 1;
}
// Gives the scripted login error whatever call came before, and leaves no entry in the log.
uint32_t LastError()
{
    std::lock_guard<std::mutex> lock(Get().lock);
    return S().loginError;
}

int RealPlay(int login, const TekClientRecord *client, void *a, void *b, int c)
{
    // The link mode is logged in hexadecimal, and the two pointers only as 1 or 0, since addresses
    // would differ from run to run.
    Log(QString("RealPlay %1 %2 %3 %4 %5 %6 %7")
            .arg(login).arg(client->channel).arg(uint32_t(client->linkMode), 0, 16)
            .arg(a ? 1 : 0).arg(b ? 1 : 0).arg(c).arg(client->window));
    std::lock_guard<std::mutex> lock(Get().lock);
    // A scripted failure does not use up a stream number.
    return S().realPlayFails ? -1 : S().nextStream++;
}

TEK_BOOL StopRealPlay(int stream)
{
    Log(QString("StopRealPlay %1").arg(stream));
    std::lock_guard<std::mutex> lock(Get().lock);
    // A failed stop leaves the data callback registered, so Feed still delivers to that stream.
    if (S().stopFails)
        return 0;
    Get().dataCallbacks.erase(stream);
    return 1;
}

TEK_BOOL SetDataCallback(int stream, TekDataCallback callback, void *user)
{
    Log(QString("SetStandardDataCallBack %1").arg(stream));
    std::lock_guard<std::mutex> lock(Get().lock);
    // Registering again for the same stream replaces the earlier pair.
    Get().dataCallbacks[stream] = std::make_pair(callback, user);
    return 1;
}

TEK_BOOL KeyFrame(int login, int channel) { Log(QString("MakeKeyFrame %1 %2").arg(login).arg(channel)); return 1; }
TEK_BOOL KeyFrameSub(int login, int channel) { Log(QString("MakeKeyFrameSub %1 %2").arg(login).arg(channel)); return 1; }

TEK_BOOL PtzSpeed(int login, int channel, uint32_t command, uint32_t stop, uint32_t speed)
{
    Log(QString("PTZControlWithSpeed_EX %1 %2 %3 %4 %5").arg(login).arg(channel).arg(command).arg(stop).arg(speed));
    return PtzResult();
}

TEK_BOOL Preset(int login, int channel, uint32_t command, uint32_t preset)
{
    Log(QString("PTZPreset_EX %1 %2 %3 %4").arg(login).arg(channel).arg(command).arg(preset));
    return PtzResult();
}

TEK_BOOL Cruise(int login, int channel, uint32_t command, uint8_t tour, uint8_t point, uint16_t value)
{
    Log(QString("PTZCruise_EX %1 %2 %3 %4 %5 %6").arg(login).arg(channel).arg(command).arg(tour).arg(point).arg(value));
    return PtzResult();
}

TEK_BOOL Track(int login, int channel, uint32_t command)
{
    Log(QString("PTZTrack_EX %1 %2 %3").arg(login).arg(channel).arg(command));
    return PtzResult();
}

// Reports every scripted device before returning, with indexes counted from 0. Only the MAC,
// address and port come from the script; the other values are fixed.
int StartService(DadFoundCallback callback, void *user)
{
    Log("DAD_StartService");
    // Copied under the lock so that the callbacks below can run without it; holding it would
    // deadlock a callback that logs in, for instance.
    QList<Found> found;
    {
        std::lock_guard<std::mutex> lock(Get().lock);
        found = S().found;
    }
    int index = 0;
    for (const Found &f : found)
        callback(index++, "name", f.mac.constData(), f.address.constData(), "255.0.0.0", "127.0.0.1", f.port, 80,
                 "type", "firmware", "serial", 4, 2, 1, 1, user);
    return 1;
}

int StopService() { Log("DAD_StopService"); return 1; }

} // namespace

// The state is built on first use, and that construction is thread-safe.
State &Get()
{
    static State state;
    return state;
}

// Restores the default script and drops the log and callbacks, so nothing from an earlier test
// leaks into the next. Stream and login numbering start over with the script.
void Reset()
{
    std::lock_guard<std::mutex> lock(Get().lock);
    Get().script = Script();
    Get().calls.Clear();
    Get().dataCallbacks.clear();
    Get().messageCallback = nullptr;
    Get().messageUser = nullptr;
}

QStringList Calls()
{
    return Get().calls.All();
}

void ClearCalls()
{
    Get().calls.Clear();
}

// The functions share one State, so every table returned here drives the same fake device.
TekSdkApi Api()
{
    TekSdkApi api;
    api.TEK_Init = &Init;
    api.TEK_SetConnectTime = &SetConnectTime;
    api.TEK_SetReconnect = &SetReconnect;
    api.TEK_Cleanup = &Cleanup;
    api.TEK_Login = &Login;
    api.TEK_Logout = &Logout;
    api.TEK_GetLastError = &LastError;
    api.TEK_SetMessageCallBack = &SetMessageCallback;
    api.TEK_RealPlay = &RealPlay;
    api.TEK_StopRealPlay = &StopRealPlay;
    api.TEK_SetStandardDataCallBack = &SetDataCallback;
    api.TEK_MakeKeyFrame = &KeyFrame;
    api.TEK_MakeKeyFrameSub = &KeyFrameSub;
    api.TEK_PTZControlWithSpeed_EX = &PtzSpeed;
    api.TEK_PTZPreset_EX = &Preset;
    api.TEK_PTZCruise_EX = &Cruise;
    api.TEK_PTZTrack_EX = &Track;
    return api;
}

DadsApi Dads()
{
    DadsApi api;
    api.DAD_StartService = &StartService;
    api.DAD_StopService = &StopService;
    return api;
}

// Delivers one block as the SDK would; false means the stream has no registered callback, either
// because none was set or because it was stopped or reset.
bool Feed(int sdkStream, uint32_t dataType, const QByteArray &block)
{
    TekDataCallback callback = nullptr;
    void *user = nullptr;
    {
        std::lock_guard<std::mutex> lock(Get().lock);
        auto it = Get().dataCallbacks.find(sdkStream);
        if (it == Get().dataCallbacks.end())
            return false;
        // The pair is copied out because the map entry may be erased once the lock is released,
        // for example by a callback that stops its own stream.
        callback = it->second.first;
        user = it->second.second;
    }
    QByteArray copy = block;   // the receiver may set the marker bit in place
    // The non-const data() detaches the copy, so writes by the receiver do not reach the caller's
    // block.
    callback(sdkStream, dataType, reinterpret_cast<uint8_t *>(copy.data()), uint32_t(copy.size()), user);
    return true;
}

// Passes the login through unchecked, so a message can name any handle; false means no callback is
// set.
bool Message(int login, uint32_t message)
{
    TekMessageCallback callback;
    void *user;
    {
        std::lock_guard<std::mutex> lock(Get().lock);
        callback = Get().messageCallback;
        user = Get().messageUser;
    }
    if (!callback)
        return false;
    callback(login, message, user);
    return true;
}

} // namespace faketek

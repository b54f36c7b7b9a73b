/*
 * Stands in for a device SDK and a SADP discovery library in tests, with no device or network
 * behind it. Api and Sadp fill the function tables; a call through them typically writes a line to
 * the call log, then answers from the script with success, a failure or the next handle number.
 * Callbacks that are registered stay in the one shared State, from which RaiseException,
 * DeliverPlayData and SendVoice fetch them. One mutex guards the script, callbacks and counters,
 * and it is released before a callback runs. Reset puts everything back between tests, so it has
 * to come before a test's own script settings.
 */
#include "fakehcnetsdk.h"

#include <cstring>

namespace fakehc {

namespace {

// Takes no state lock itself: the functions here call it before they lock, so a call that is
// scripted to fail is still in the log.
void Log(const QString &line)
{
    Get().calls.Add(line);
}

// Hands out a bare reference without locking, so the caller must already hold the State lock for
// as long as it uses the script.
Script &S()
{
    return Get().script;
}

HC_BOOL Init() { Log("Init"); return 1; }
HC_BOOL Cleanup() { Log("Cleanup"); return 1; }
HC_BOOL SetConnectTime(uint32_t w, uint32_t t) { Log(QString("SetConnectTime %1 %2").arg(w).arg(t)); return 1; }
HC_BOOL SetReconnect(uint32_t i, HC_BOOL e) { Log(QString("SetReconnect %1 %2").arg(i).arg(e)); return 1; }
// The same error comes back whichever call failed; it is not tied to the failure switches of the
// script.
uint32_t GetLastError() { Log("GetLastError"); return HC_PASSWORD_ERROR; }

// On a scripted failure the device record is left untouched and no login number is used up, so the
// next success gets the number this one would have had.
int Login(const char *address, uint16_t port, const char *user, const char *password, HcDeviceRecord *device)
{
    Log(QString("Login_V30 %1 %2 %3 %4").arg(address).arg(port).arg(user).arg(password));
    std::lock_guard<std::mutex> lock(Get().lock);
    if (S().loginFails)
        return -1;
    *device = S().device;
    return S().nextLogin++;
}

HC_BOOL Logout(int login) { Log(QString("Logout %1").arg(login)); return 1; }
int SetupAlarmChan(int login)
{
    Log(QString("SetupAlarmChan %1").arg(login));
    std::lock_guard<std::mutex> lock(Get().lock);
    return S().nextAlarmChannel++;
}
HC_BOOL CloseAlarmChan(int channel) { Log(QString("CloseAlarmChan %1").arg(channel)); return 1; }

// There is one slot for the whole process: a later call replaces the earlier callback. Callback
// and user pointer change under one lock so that they stay a pair.
HC_BOOL SetMessageCallback(HcMessageCallback callback, void *user)
{
    Log(QString("SetDVRMessageCallBack %1").arg(callback ? "set" : "null"));
    std::lock_guard<std::mutex> lock(Get().lock);
    Get().messageCallback = callback;
    Get().messageUser = user;
    return 1;
}

// The first two arguments are neither kept nor logged. What is stored here is what RaiseException
// calls.
HC_BOOL SetExceptionCallback(uint32_t, void *, HcExceptionCallback callback, void *user)
{
    Log(QString("SetExceptionCallBack_V30 %1").arg(callback ? "set" : "null"));
    std::lock_guard<std::mutex> lock(Get().lock);
    Get().exceptionCallback = callback;
    Get().exceptionUser = user;
    return 1;
}

int RealPlay(int login, const HcClientRecord *client)
{
    // The link mode is logged in hexadecimal as 32 unsigned bits, the other two in decimal: a link
    // mode of 16 appears as 10.
    Log(QString("RealPlay %1 %2 %3").arg(login).arg(client->channel).arg(uint32_t(client->linkMode), 0, 16));
    std::lock_guard<std::mutex> lock(Get().lock);
    if (S().realPlayFails)
        return -1;
    return S().nextStream++;
}

HC_BOOL StopRealPlay(int stream)
{
    Log(QString("StopRealPlay %1").arg(stream));
    std::lock_guard<std::mutex> lock(Get().lock);
    // A scripted failure leaves before the erase, so the stream's data callback stays registered
    // as if the stream still ran.
    if (S().stopFails)
        return 0;
    Get().dataCallbacks.erase(stream);
    return 1;
}

HC_BOOL SetDataCallback(int stream, HcRealDataCallback callback, void *user)
{
    Log(QString("SetRealDataCallBack %1").arg(stream));
    std::lock_guard<std::mutex> lock(Get().lock);
    Get().dataCallbacks[stream] = std::make_pair(callback, user);
    return 1;
}

HC_BOOL KeyFrame(int login, int channel) { Log(QString("MakeKeyFrame %1 %2").arg(login).arg(channel)); return 1; }
HC_BOOL KeyFrameSub(int login, int channel)
{
    Log(QString("MakeKeyFrameSub %1 %2").arg(login).arg(channel));
    return 1;
}

// The talk number is issued and its callback stored under one lock, so SendVoice finds the
// callback as soon as the number is known.
int StartVoice(int login, HcVoiceCallback callback, void *user)
{
    Log(QString("StartVoiceCom %1").arg(login));
    std::lock_guard<std::mutex> lock(Get().lock);
    const int talk = S().nextTalk++;
    Get().voiceCallbacks[talk] = std::make_pair(callback, user);
    return talk;
}

HC_BOOL StopVoice(int talk)
{
    Log(QString("StopVoiceCom %1").arg(talk));
    std::lock_guard<std::mutex> lock(Get().lock);
    // The erase count is the answer: the first stop of a talk gives 1, a second stop of the same
    // talk gives 0.
    return Get().voiceCallbacks.erase(talk) ? 1 : 0;
}

HC_BOOL SendVoice(int talk, const char *data, uint32_t length)
{
    Log(QString("VoiceComSendData %1 %2").arg(talk).arg(length));
    // The pair is copied out under the lock and called after it is released. The callback may call
    // back into these functions, and std::mutex is not recursive, so holding it here would
    // deadlock.
    std::pair<HcVoiceCallback, void *> callback(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(Get().lock);
        auto it = Get().voiceCallbacks.find(talk);
        if (it == Get().voiceCallbacks.end())
            return 0;
        callback = it->second;
    }
    // echoed at once, like a device that answers every block
    callback.first(talk, const_cast<char *>(data), length, 1, callback.second);
    return 1;
}

HC_BOOL PtzSpeed(int stream, uint32_t command, uint32_t stop, uint32_t speed)
{
    Log(QString("PTZControlWithSpeed %1 %2 %3 %4").arg(stream).arg(command).arg(stop).arg(speed));
    std::lock_guard<std::mutex> lock(Get().lock);
    return S().ptzFails ? 0 : 1;
}

// Always succeeds: ptzFails reaches only PtzSpeed and Cruise, not this function, Preset or Track.
HC_BOOL Ptz(int stream, uint32_t command, uint32_t stop)
{
    Log(QString("PTZControl %1 %2 %3").arg(stream).arg(command).arg(stop));
    return 1;
}

HC_BOOL Preset(int stream, uint32_t command, uint32_t preset)
{
    Log(QString("PTZPreset %1 %2 %3").arg(stream).arg(command).arg(preset));
    return 1;
}

HC_BOOL Cruise(int stream, uint32_t command, uint8_t tour, uint8_t point, uint16_t value)
{
    Log(QString("PTZCruise %1 %2 %3 %4 %5").arg(stream).arg(command).arg(tour).arg(point).arg(value));
    std::lock_guard<std::mutex> lock(Get().lock);
    return S().ptzFails ? 0 : 1;
}

HC_BOOL Track(int stream, uint32_t command)
{
    Log(QString("PTZTrack %1 %2").arg(stream).arg(command));
    return 1;
}

HC_BOOL GetCruise(int stream, int channel, int tour, HcCruiseRecord *record)
{
    Log(QString("GetPTZCruise %1 %2 %3").arg(stream).arg(channel).arg(tour));
    std::lock_guard<std::mutex> lock(Get().lock);
    // Tours run from 1 to 32 and index the script directly, with no shift to zero. Outside that
    // range the caller's record stays unwritten.
    if (tour < 1 || tour > 32)
        return 0;
    *record = S().cruise[tour];
    return 1;
}

HC_BOOL SetConfig(int login, uint32_t command, int channel, const void *buffer, uint32_t length)
{
    QString line = QString("SetDVRConfig %1 %2 %3 %4").arg(login).arg(command).arg(channel).arg(length);
    // A time is recognised by the buffer's size alone, not by the command. Only its date is added
    // to the log line, unpadded, such as 2024-3-5.
    if (buffer && length == sizeof(HcTimeRecord)) {
        HcTimeRecord t;
        std::memcpy(&t, buffer, sizeof t);
        line += QString(" %1-%2-%3").arg(t.year).arg(t.month).arg(t.day);
    }
    Log(line);
    return 1;
}

// Pads all but the year to two digits, so 5 March 2024, 7:08:09 is logged as 2024-03-05T07:08:09.
// A null pointer becomes the word null.
QString Time(const HcTimeRecord *t)
{
    return t ? QString("%1-%2-%3T%4:%5:%6")
                   .arg(t->year)
                   .arg(t->month, 2, 10, QChar('0'))
                   .arg(t->day, 2, 10, QChar('0'))
                   .arg(t->hour, 2, 10, QChar('0'))
                   .arg(t->minute, 2, 10, QChar('0'))
                   .arg(t->second, 2, 10, QChar('0'))
             : QString("null");
}

int FindFile(int login, int channel, uint32_t fileType, const HcTimeRecord *start, const HcTimeRecord *stop)
{
    Log(QString("FindFile %1 %2 %3 %4 %5").arg(login).arg(channel).arg(fileType).arg(Time(start)).arg(Time(stop)));
    std::lock_guard<std::mutex> lock(Get().lock);
    if (S().findFails)
        return -1;
    return S().nextFind++;
}

// Counted instead of logged, since callers poll it. The search handle is ignored, so all searches
// drain one file list. With findBusy 2 and one file, the answers are finding, finding, success,
// then findEnd on each later call.
int FindNext(int, HcFindData *data)
{
    std::lock_guard<std::mutex> lock(Get().lock);
    ++Get().findNextCalls;
    if (S().findBusy > 0) {
        --S().findBusy;
        return HC_FILE_FINDING;
    }
    if (S().files.isEmpty())
        return S().findEnd;
    *data = S().files.takeFirst();
    return HC_FILE_SUCCESS;
}

HC_BOOL FindClose(int find) { Log(QString("FindClose_V30 %1").arg(find)); return 1; }

// Playbacks and downloads draw their handles from this one counter, so their numbers do not clash
// as keys of playCallbacks.
int OpenPlay(const QString &line)
{
    Log(line);
    std::lock_guard<std::mutex> lock(Get().lock);
    if (S().playFails)
        return -1;
    return S().nextPlay++;
}

int PlayByName(int login, const char *name, void *)
{
    return OpenPlay(QString("PlayBackByName %1 %2").arg(login).arg(name));
}

int PlayByTime(int login, int channel, const HcTimeRecord *start, const HcTimeRecord *stop, void *)
{
    return OpenPlay(QString("PlayBackByTime %1 %2 %3 %4").arg(login).arg(channel).arg(Time(start)).arg(Time(stop)));
}

int GetFile(int login, const char *name, const char *path)
{
    return OpenPlay(QString("GetFileByName %1 %2 %3").arg(login).arg(name).arg(path));
}

HC_BOOL SetPlayData(int play, HcPlayDataCallback callback, void *user)
{
    Log(QString("SetPlayDataCallBack_V40 %1").arg(play));
    std::lock_guard<std::mutex> lock(Get().lock);
    Get().playCallbacks[play] = std::make_pair(callback, user);
    return 1;
}

// Starting has its own switch: with only startFails set, HC_PLAY_START gives 0 while every other
// control code still gives 1.
HC_BOOL ControlResult(uint32_t code)
{
    std::lock_guard<std::mutex> lock(Get().lock);
    return (code == HC_PLAY_START ? S().startFails : S().playControlFails) ? 0 : 1;
}

HC_BOOL PlayControlV40(int play, uint32_t code, const void *in, uint32_t inLength, void *, uint32_t *)
{
    // Stays 0 in the log when there is no input or fewer than four bytes of it. The copy avoids
    // reading through a pointer that may not be aligned.
    uint32_t value = 0;
    if (in && inLength >= sizeof value)
        std::memcpy(&value, in, sizeof value);
    Log(QString("PlayBackControl_V40 %1 %2 %3").arg(play).arg(code).arg(value));
    return ControlResult(code);
}

HC_BOOL PlayControl(int play, uint32_t code, uint32_t in, uint32_t *)
{
    Log(QString("PlayBackControl %1 %2 %3").arg(play).arg(code).arg(in));
    return ControlResult(code);
}

// Counted instead of logged, as it is polled. A download without a scripted position reports 0,
// and looking it up with find adds no entry.
int DownloadPos(int download)
{
    std::lock_guard<std::mutex> lock(Get().lock);
    ++Get().downloadPosCalls;
    auto it = S().downloadPos.find(download);
    return it == S().downloadPos.end() ? 0 : it->second;
}

HC_BOOL StopPlay(const QString &line, int play)
{
    Log(line);
    std::lock_guard<std::mutex> lock(Get().lock);
    // On a scripted failure the callback stays registered, so DeliverPlayData still reaches it for
    // this handle.
    if (S().stopPlayFails)
        return 0;
    Get().playCallbacks.erase(play);
    return 1;
}

HC_BOOL StopPlayBack(int play) { return StopPlay(QString("StopPlayBack %1").arg(play), play); }
HC_BOOL StopGetFile(int download) { return StopPlay(QString("StopGetFile %1").arg(download), download); }

int SadpStart(SadpFoundCallback callback, int mode, void *user)
{
    Log(QString("SADP_Start_V30 %1").arg(mode));
    // The devices are copied so that the lock is free while callbacks run. Every device is
    // reported before the start call returns, and the record pointer is good only during its
    // callback.
    QList<SadpDeviceRecord> devices;
    {
        std::lock_guard<std::mutex> lock(Get().lock);
        devices = S().sadpDevices;
    }
    for (const SadpDeviceRecord &d : devices)
        callback(&d, user);
    return 1;
}

int SadpStop()
{
    Log("SADP_Stop");
    return 1;
}

} // namespace

// Built on first use and shared by the whole process; C++ makes that first construction safe
// across threads.
State &Get()
{
    static State state;
    return state;
}

void Reset()
{
    // The script is replaced whole, the rest field by field, because a State holding a mutex
    // cannot be assigned. A field added to State needs its own line here, or its value leaks into
    // the next test.
    State &s = Get();
    std::lock_guard<std::mutex> lock(s.lock);
    s.script = Script();
    s.calls.Clear();
    s.messageCallback = nullptr;
    s.messageUser = nullptr;
    s.exceptionCallback = nullptr;
    s.exceptionUser = nullptr;
    s.dataCallbacks.clear();
    s.voiceCallbacks.clear();
    s.playCallbacks.clear();
    s.findNextCalls = 0;
    s.downloadPosCalls = 0;
}

void SetDownloadPos(int download, int position)
{
    std::lock_guard<std::mutex> lock(Get().lock);
    Get().script.downloadPos[download] = position;
}

// Plays the SDK's part towards a registered playback or download callback, on the caller's thread.
// Gives false when the handle has no entry, for instance after a successful stop.
bool DeliverPlayData(int play, uint32_t dataType, const QByteArray &data)
{
    std::pair<HcPlayDataCallback, void *> callback(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(Get().lock);
        auto it = Get().playCallbacks.find(play);
        if (it == Get().playCallbacks.end())
            return false;
        callback = it->second;
    }
    // The callback takes a writable pointer; the non-const data() detaches this copy, so whatever
    // it writes does not reach the caller's bytes.
    QByteArray copy = data;
    callback.first(play, dataType, reinterpret_cast<uint8_t *>(copy.data()), uint32_t(copy.size()), callback.second);
    return true;
}

QStringList Calls()
{
    return Get().calls.All();
}

void ClearCalls()
{
    Get().calls.Clear();
}

HcNetSdkApi Api()
{
    HcNetSdkApi api;
    api.NET_DVR_Init = &Init;
    api.NET_DVR_Cleanup = &Cleanup;
    api.NET_DVR_SetConnectTime = &SetConnectTime;
    api.NET_DVR_SetReconnect = &SetReconnect;
    api.NET_DVR_GetLastError = &GetLastError;
    api.NET_DVR_Login_V30 = &Login;
    api.NET_DVR_Logout = &Logout;
    api.NET_DVR_SetupAlarmChan = &SetupAlarmChan;
    api.NET_DVR_CloseAlarmChan = &CloseAlarmChan;
    api.NET_DVR_SetDVRMessageCallBack = &SetMessageCallback;
    api.NET_DVR_SetExceptionCallBack_V30 = &SetExceptionCallback;
    api.NET_DVR_RealPlay = &RealPlay;
    api.NET_DVR_StopRealPlay = &StopRealPlay;
    api.NET_DVR_SetRealDataCallBack = &SetDataCallback;
    api.NET_DVR_MakeKeyFrame = &KeyFrame;
    api.NET_DVR_MakeKeyFrameSub = &KeyFrameSub;
    api.NET_DVR_StartVoiceCom = &StartVoice;
    api.NET_DVR_StopVoiceCom = &StopVoice;
    api.NET_DVR_VoiceComSendData = &SendVoice;
    api.NET_DVR_PTZControlWithSpeed = &PtzSpeed;
    api.NET_DVR_PTZControl = &Ptz;
    api.NET_DVR_PTZPreset = &Preset;
    api.NET_DVR_PTZCruise = &Cruise;
    api.NET_DVR_PTZTrack = &Track;
    api.NET_DVR_GetPTZCruise = &GetCruise;
    api.NET_DVR_SetDVRConfig = &SetConfig;
    api.NET_DVR_FindFile = &FindFile;
    api.NET_DVR_FindNextFile_V30 = &FindNext;
    api.NET_DVR_FindClose_V30 = &FindClose;
    api.NET_DVR_PlayBackByName = &PlayByName;
    api.NET_DVR_PlayBackByTime = &PlayByTime;
    api.NET_DVR_GetFileByName = &GetFile;
    api.NET_DVR_SetPlayDataCallBack_V40 = &SetPlayData;
    api.NET_DVR_PlayBackControl_V40 = &PlayControlV40;
    api.NET_DVR_PlayBackControl = &PlayControl;
    api.NET_DVR_GetDownloadPos = &DownloadPos;
    api.NET_DVR_StopPlayBack = &StopPlayBack;
    api.NET_DVR_StopGetFile = &StopGetFile;
    return api;
}

SadpApi Sadp()
{
    SadpApi api;
    api.SADP_Start_V30 = &SadpStart;
    api.SADP_Stop = &SadpStop;
    return api;
}

// Passes -1 as the third argument and gives false when no callback is set. The callback runs
// unlocked, so it may itself call the fake functions.
bool RaiseException(uint32_t type, int login)
{
    HcExceptionCallback callback;
    void *user;
    {
        std::lock_guard<std::mutex> lock(Get().lock);
        callback = Get().exceptionCallback;
        user = Get().exceptionUser;
    }
    if (!callback)
        return false;
    callback(type, login, -1, user);
    return true;
}

} // namespace fakehc

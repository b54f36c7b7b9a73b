/*
 * Plays the SDK's part in memory. Api() gives the adapter a table of the functions below; each of
 * them logs its ordinal and arguments and then answers from the script, and some also keep a
 * callback or a copy of the data passed in. All of it meets in the single State that Get()
 * returns. A test calls Reset(), fills the script before the adapter makes the calls that read it,
 * and afterwards looks at Calls() and the saved fields.
 */
#include "fakedhnetsdk.h"

#include <cstring>

namespace fakedh {

namespace {

// Tests compare these lines as text, so the order and spacing of the arguments in each format
// string are part of the contract.
void Log(const QString &call)
{
    Get().calls.Add(call);
}

Script &S()
{
    return Get().script;
}

// Shares the one user slot with MessageCallback: whichever registers last sets the pointer.
int Init(DhDisconnectCallback cb, void *user)
{
    Log("1");
    Get().disconnect = cb;
    Get().user = user;
    return 1;
}
void Cleanup() { Log("2"); }
// The device record is filled even when the login is refused. A scripted login of 0 means refusal
// and comes with error 4; otherwise the error is 0.
int Login(const char *address, uint16_t port, const char *user, const char *password, DhDeviceRecord *record,
          int *error)
{
    Log(QString("5 %1 %2 %3 %4").arg(address).arg(port).arg(user).arg(password));
    *record = S().device;
    *error = S().login ? 0 : 4;
    return S().login;
}
int Logout(int login) { Log(QString("6 %1").arg(login)); return 1; }
void MessageCallback(DhMessageCallback cb, void *user)
{
    Log("7");
    Get().message = cb;
    Get().user = user;
}
int StopListen(int login) { Log(QString("9 %1").arg(login)); return 1; }
int StopRealPlay(int stream)
{
    Log(QString("12 %1").arg(stream));
    return S().stopFails ? 0 : 1;
}
int DataCallback(int stream, DhDataCallback cb, void *user)
{
    Log(QString("20 %1 %2").arg(stream).arg(cb ? "cb" : "null"));
    // Only registering can be made to fail. Clearing with a null callback still succeeds, and it
    // leaves an entry with a null callback in the map rather than removing it.
    if (S().dataCallbackFails && cb)
        return 0;
    Get().dataCallbacks[stream] = {cb, user};
    return 1;
}
int KeyFrame(int login, int channel, int sub) { Log(QString("63 %1 %2 %3").arg(login).arg(channel).arg(sub)); return 1; }
int GetConfig(int login, uint32_t command, int channel, void *buffer, uint32_t size, int *returned, int wait)
{
    Log(QString("72 %1 %2 %3 %4 %5").arg(login).arg(command).arg(channel).arg(size).arg(wait));
    if (S().configFails)
        return 0;
    // The same command serves two requests, told apart by buffer size: exactly one DhDeviceConfig
    // gets the device settings, any other size gets the channel records.
    if (command == DH_CONFIG_DEVICE && size == sizeof(DhDeviceConfig)) {
        std::memcpy(buffer, &S().deviceConfig, sizeof(DhDeviceConfig));
        *returned = sizeof(DhDeviceConfig);
    } else if (command == DH_CONFIG_DEVICE) {
        // Copies no more than the shorter of buffer and script, but reports the whole buffer as
        // returned. Bytes past the scripted data stay as the caller left them.
        std::memcpy(buffer, S().channelRecords.constData(), std::min<size_t>(size, size_t(S().channelRecords.size())));
        *returned = int(size);
    } else {
        // Any other command ends here. The reported size is scripted apart from the data: with a
        // 100-byte netRecord and a large enough buffer, 100 bytes are copied while 1852 is
        // reported by default.
        std::memcpy(buffer, S().netRecord.constData(), std::min<size_t>(size, size_t(S().netRecord.size())));
        *returned = S().netReturned;
    }
    return 1;
}
int SetConfig(int login, uint32_t command, int channel, void *buffer, uint32_t size, int wait)
{
    Log(QString("73 %1 %2 %3 %4 %5").arg(login).arg(command).arg(channel).arg(size).arg(wait));
    // Copied, because the buffer belongs to the caller and may be gone when the test looks.
    Get().lastSetConfig = QByteArray(static_cast<const char *>(buffer), int(size));
    return 1;
}
int IoControl(int login, int type, void *, int size) { Log(QString("77 %1 %2 %3").arg(login).arg(type).arg(size)); return 1; }
int AliveAck(int login) { Log(QString("79 %1").arg(login)); return 1; }
int QueryState(int login, int kind, char *buffer, int size, int *returned, int wait)
{
    Log(QString("83 %1 %2 %3 %4").arg(login).arg(kind).arg(size).arg(wait));
    // A small buffer gets a cut copy, yet the full structure size is still reported.
    std::memcpy(buffer, &S().talkFormats, std::min<size_t>(size_t(size), sizeof(DhTalkFormats)));
    *returned = sizeof(DhTalkFormats);
    return 1;
}
int StartListen(int login) { Log(QString("85 %1").arg(login)); return 1; }
int RealPlay(int login, int channel, int window, int code)
{
    Log(QString("88 %1 %2 %3 %4").arg(login).arg(channel).arg(window).arg(code));
    return S().realPlay;
}
uint32_t LastError() { Log("90"); return 6; }
int StartTalk(int login, DhTalkCallback, void *) { Log(QString("93 %1").arg(login)); return S().talk; }
int TalkSend(int talk, char *, uint32_t length) { Log(QString("95 %1 %2").arg(talk).arg(length)); return int(length); }
int StopTalk(int talk) { Log(QString("99 %1").arg(talk)); return 1; }
int Ptz(int login, int channel, uint32_t command, int v1, int v2, int v3, int stop)
{
    Log(QString("103 %1 %2 %3 %4 %5 %6 %7").arg(login).arg(channel).arg(command).arg(v1).arg(v2).arg(v3).arg(stop));
    return 1;
}
int DeviceMode(int login, int kind, void *value)
{
    Log(QString("120 %1 %2 %3").arg(login).arg(kind).arg(value ? "block" : "null"));
    // Copies a whole DhTalkEncode, so for kind 2 the value must point to at least that many bytes.
    if (kind == 2 && value)
        Get().lastTalkEncode = QByteArray(static_cast<const char *>(value), sizeof(DhTalkEncode));
    // talkModeFails affects kind 1 only; other kinds succeed.
    return kind == 1 && S().talkModeFails ? 0 : 1;
}
void NetTiming(const DhNetTiming *timing)
{
    QStringList values;
    for (int v : timing->values)
        values << QString::number(v);
    Log("133 " + values.join(' '));
}
// Every scripted record is reported before the function returns, so the adapter gets its results
// before it knows the search handle.
int StartSearch(DhSearchCallback cb, void *user, const char *)
{
    Log("213");
    for (const DhSearchRecord &record : S().found)
        cb(&record, user);
    return S().search;
}
int StopSearch(int search) { Log(QString("214 %1").arg(search)); return 1; }

} // namespace

// Built on first use and kept until the program ends, so callbacks and calls survive between tests
// unless Reset() clears them.
State &Get()
{
    static State state;
    return state;
}

// Clears the script, the log, the saved buffers and the data callbacks. The disconnect and message
// callbacks and their user pointer stay registered.
void Reset()
{
    std::lock_guard<std::mutex> guard(Get().lock);
    Get().script = Script();
    Get().calls.Clear();
    Get().lastSetConfig.clear();
    Get().lastTalkEncode.clear();
    Get().dataCallbacks.clear();
}

QStringList Calls()
{
    return Get().calls.All();
}

DhNetSdkApi Api()
{
    DhNetSdkApi api;
    api.Init = &Init;
    api.Cleanup = &Cleanup;
    api.Login = &Login;
    api.Logout = &Logout;
    api.SetMessageCallback = &MessageCallback;
    api.StopListen = &StopListen;
    api.StopRealPlay = &StopRealPlay;
    api.SetDataCallback = &DataCallback;
    api.MakeKeyFrame = &KeyFrame;
    api.GetConfig = &GetConfig;
    api.SetConfig = &SetConfig;
    api.IoControl = &IoControl;
    api.AliveAck = &AliveAck;
    api.QueryState = &QueryState;
    api.StartListen = &StartListen;
    api.RealPlay = &RealPlay;
    api.LastError = &LastError;
    api.StartTalk = &StartTalk;
    api.TalkSend = &TalkSend;
    api.StopTalk = &StopTalk;
    api.Ptz = &Ptz;
    api.SetDeviceMode = &DeviceMode;
    api.SetNetTiming = &NetTiming;
    api.StartSearch = &StartSearch;
    api.StopSearch = &StopSearch;
    return api;
}

// Each name starts 4 bytes into its record, and those 4 bytes stay zero. The zero fill also ends
// shorter names; longer ones are cut to the record, and names past DH_CHANNEL_RECORDS are dropped.
QByteArray ChannelRecords(const QList<QByteArray> &names)
{
    QByteArray out(DH_CHANNEL_RECORDS * int(sizeof(DhChannelRecord)), '\0');
    for (int i = 0; i < names.size() && i < DH_CHANNEL_RECORDS; ++i)
        std::memcpy(out.data() + i * int(sizeof(DhChannelRecord)) + 4, names[i].constData(),
                    std::min<size_t>(size_t(names[i].size()), sizeof(DhChannelRecord) - 4));
    return out;
}

} // namespace fakedh

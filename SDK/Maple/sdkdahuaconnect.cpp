/*
 * Bridges the Kovo plug-in interface to the vendor SDK for logins, live view, talk, control and
 * alarms. Kovo_InitSDK comes first, since it registers the callbacks that carry alarms and
 * disconnects; Kovo_LoginDevice then gives the handle that the device calls take.
 * Kovo_StartRealPlay enters a PlayStream in m_streams, and OnStreamData finds it there by handle
 * for each delivery. m_streamLock guards that table and the live logins; stop and logout take
 * streams out under the lock and delete them after releasing it.
 */
#include "sdkdahuaconnect.h"

#include "adaptersetting.h"
#include "debugout.h"
#include "playstream.h"
#include "pluginfolder.h"
#include "writerfactory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// Kovo_StartTalk uses a reinterpret_cast, which would compile even with differing signatures; this
// check makes a mismatch fail the build.
static_assert(std::is_same<DhTalkCallback, TalkDataCallback>::value, "the SDK hands talk audio to the interface's callback");

// Which plug-in this is: each plug-in's exports file says.
SDKDahuaConnect::Variant ThisPluginVariant();

SDKDahuaConnect::SDKDahuaConnect(Variant variant, const DhNetSdkApi &sdk, FramesplitProvider framesplit,
                                 const std::string &searchPassword)
    : m_variant(variant), m_sdk(sdk), m_framesplit(std::move(framesplit)), m_searchPassword(searchPassword),
      m_query(&SDKDahuaConnect::QueryRecordWorker, this)
{
}

SDKDahuaConnect::~SDKDahuaConnect()
{
    // The query worker was given this object in the constructor, so it must be finished before the
    // members go.
    m_query.Wait();
    // The SDK is cleaned up by now (Kovo_UnInitSDK), so no delivery runs any more.
    std::lock_guard<std::mutex> lock(m_streamLock);
    for (auto &entry : m_streams)
        delete entry.second;
    m_streams.clear();
}

std::shared_ptr<SDKDahuaConnect> SDKDahuaConnect::Create()
{
    const Variant variant = ThisPluginVariant();
    const bool cedar = variant == Cedar;
    const DhNetSdkApi sdk = BindDhNetSdk(LoadBesidePlugin(cedar ? "libnetsdk.so" : "libdhnetsdk.so"));
    const std::string password = AdapterSetting(cedar ? "Cedar.ini" : "Maple.ini", "Search/DefaultPassword", "pelto");
    InstallMapleWriters(&LoadFramesplit);
    // The Framesplit loader is passed on as a function, which Kovo_StartRealPlay calls for each
    // new stream.
    return std::shared_ptr<SDKDahuaConnect>(new SDKDahuaConnect(variant, sdk, &LoadFramesplit, password));
}

bool SDKDahuaConnect::Kovo_InitSDK(int)
{
    const int started = m_sdk.Init(&SDKDahuaConnect::SdkDisconnectCallback, this);
    if (started > 0) {
        m_sdk.SetMessageCallback(&SDKDahuaConnect::OnAlarmMessage, this);
        DhNetTiming timing;
        std::memset(&timing, 0, sizeof timing);
        timing.values[0] = 5000;
        timing.values[1] = 1000;
        timing.values[2] = 1;
        timing.values[4] = 3000;
        timing.values[6] = 1000;
        m_sdk.SetNetTiming(&timing);
    }
    return started != 0;
}

void SDKDahuaConnect::Kovo_UnInitSDK()
{
    // A LAN search waiting for answers ends now.
    m_rows.StopWaiting();
    m_sdk.Cleanup();
}

namespace {

// The reason of a refused login, from the SDK's error.
int LoginErrorOf(int dhError)
{
    switch (dhError) {
    case DH_ERR_PASSWORD: return KOVO_LOGIN_ERROR_PASSWORD;
    case DH_ERR_CONNECT: return KOVO_LOGIN_ERROR_UNREACHABLE;
    case DH_ERR_TIMEOUT:
    case DH_ERR_DISCONNECTED: return KOVO_LOGIN_ERROR_NO_ANSWER;
    default: return KOVO_LOGIN_ERROR_UNKNOWN;
    }
}

} // namespace

// Groups the SDK's type codes into the interface's types: code 31 gives 4, an unlisted code 1.
// Kovo_LoginDevice relies on 4 and 6 to choose where the disk count comes from.
int DahuaDeviceType(int typeCode)
{
    switch (typeCode) {
    case 3: case 21: case 22: case 23: case 24: case 26: return 6;
    case 20: return 2;
    case 28: return 5;
    case 31: return 4;
    default: return 1;
    }
}

int SDKDahuaConnect::Kovo_LoginDevice(const char *szAddress, int nPort, const char *szUser, const char *szPassword,
                                      DevInfo *pInfo, int)
{
    DhDeviceRecord record;
    std::memset(&record, 0, sizeof record);
    int error = 0;
    const int login = m_sdk.Login(szAddress, uint16_t(nPort), szUser, szPassword, &record, &error);
    // Filled for a refused login too: the record was zeroed, so fields the SDK left alone read 0
    // and the type falls to 1.
    if (pInfo) {
        pInfo->nAlarmIn = record.alarmInputs;
        pInfo->nAlarmOut = record.alarmOutputs;
        pInfo->nChannels = record.channels;
        pInfo->nDevType = DahuaDeviceType(record.deviceType);
    }
    if (login == 0) {
        if (pInfo)
            pInfo->nLoginError = LoginErrorOf(error);
        return 0;
    }
    m_sdk.StartListen(login);
    unsigned char config[212] = {};
    int returned = 0;
    if (m_sdk.GetConfig(login, DH_CONFIG_DEVICE, -1, config, sizeof config, &returned, 500) && pInfo) {
        // Types 6 and 4 report their channels as disks, so code 31 with 16 channels gives 16;
        // other types take byte 182 of the configuration. If the query fails, both fields keep
        // what the caller had in them.
        pInfo->nDisks = pInfo->nDevType == 6 || pInfo->nDevType == 4 ? pInfo->nChannels : config[182];
        pInfo->nDevValue = config[183];
    }
    return login;
}

int SDKDahuaConnect::Kovo_Logout(int hLogin)
{
    m_sdk.StopListen(hLogin);
    const int result = m_sdk.Logout(hLogin);
    // Ended streams are gathered under the lock and deleted after it: ~PlayStream can wait for the
    // progress thread, and deliveries to other streams would stand still meanwhile. Once out of
    // m_streams no delivery can reach them, as OnStreamData calls OnData with the lock held.
    std::vector<PlayStream *> ended;
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        for (auto it = m_liveLogins.begin(); it != m_liveLogins.end();) {
            if (it->second != hLogin) {
                ++it;
                continue;
            }
            auto stream = m_streams.find(it->first);
            if (stream != m_streams.end()) {
                ended.push_back(stream->second);
                m_streams.erase(stream);
            }
            it = m_liveLogins.erase(it);
        }
    }
    for (PlayStream *playStream : ended)
        delete playStream;
    return result;
}

int SDKDahuaConnect::Kovo_StartRealPlay(int hLogin, int nChannel, int nStreamType, int nReserved,
                                        RealDataCallback cbData, void *pUser, int *pError)
{
    static const int kCodes[5] = {0, 2, 3, 4, 5};
    // Types 0 to 4 go through the table with the channel as given; any other type goes unchanged
    // with the channel less one. On channel 3, type 1 asks for code 2 on channel 3, and type 7 for
    // code 7 on channel 2.
    const int stream = nStreamType >= 0 && nStreamType <= 4
                           ? m_sdk.RealPlay(hLogin, nChannel, nReserved, kCodes[nStreamType])
                           : m_sdk.RealPlay(hLogin, nChannel - 1, nReserved, nStreamType);
    if (stream <= 0)
        return stream;
    const FramesplitApi *framesplit = m_framesplit ? m_framesplit() : nullptr;
    PlayStream *playStream = framesplit ? new PlayStream(*framesplit) : nullptr;
    if (!playStream || !playStream->HasParser()) {
        // Without a parser no frame would ever come out: the stream is closed again.
        delete playStream;
        m_sdk.StopRealPlay(stream);
        return 0;
    }
    playStream->SetCallbacks(cbData, nullptr, pUser);
    {
        // Entered before the data callback is set, so the stream's first frames are not lost.
        std::lock_guard<std::mutex> lock(m_streamLock);
        // A new handle gets a null entry here, which delete ignores; a handle still in the table
        // has its old stream freed.
        delete m_streams[stream];
        m_streams[stream] = playStream;
        m_liveLogins[stream] = hLogin;
    }
    if (!m_sdk.SetDataCallback(stream, &SDKDahuaConnect::OnStreamData, this)) {
        if (pError)
            *pError = -10009;
        // The SDK stream would stay open with nobody to stop it: it is stopped here.
        m_sdk.StopRealPlay(stream);
        std::lock_guard<std::mutex> lock(m_streamLock);
        m_streams.erase(stream);
        m_liveLogins.erase(stream);
        delete playStream;
        return 0;
    }
    return stream;
}

int SDKDahuaConnect::OnStreamData(int stream, uint32_t, uint8_t *data, uint32_t length, void *user)
{
    SDKDahuaConnect *self = static_cast<SDKDahuaConnect *>(user);
    // OnData takes an int, so a length above INT32_MAX would not survive the cast.
    if (!self || length > uint32_t(INT32_MAX))
        return 1;
    std::unique_lock<std::mutex> lock(self->m_streamLock);
    auto it = self->m_streams.find(stream);
    if (it == self->m_streams.end()) {
        // A playback that is starting: its entry is made once the SDK has given its handle.
        lock.unlock();
        { std::lock_guard<std::mutex> starting(self->m_startLock); }
        // The lock was given up during the wait, as the starter needs it to enter its stream;
        // holding on would block both. The table may have changed meanwhile, so the search is
        // repeated.
        lock.lock();
        it = self->m_streams.find(stream);
    }
    // Callbacks run inside OnData with m_streamLock held, so they must not call Kovo_StopRealPlay,
    // Kovo_Logout or StreamCount on this thread: the mutex is not recursive.
    if (it != self->m_streams.end())
        it->second->OnData(stream, data, int(length));
    return 1;
}

bool SDKDahuaConnect::Kovo_StopRealPlay(int hStream, int, int)
{
    // Deliveries are turned off before the stream closes. If the SDK refuses the stop, the entry
    // stays in the table and the handle can be stopped again.
    m_sdk.SetDataCallback(hStream, nullptr, nullptr);
    if (!m_sdk.StopRealPlay(hStream))
        return false;
    PlayStream *playStream = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        auto it = m_streams.find(hStream);
        if (it != m_streams.end()) {
            playStream = it->second;
            m_streams.erase(it);
        }
        m_liveLogins.erase(hStream);
    }
    delete playStream;
    return true;
}

int SDKDahuaConnect::StreamCount() const
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    return int(m_streams.size());
}

bool SDKDahuaConnect::Kovo_MakeKeyFrame(int hLogin, int nChannel, int nStreamType)
{
    // Types 0 and 1 pass 0 to the SDK, all others pass 1.
    return m_sdk.MakeKeyFrame(hLogin, nChannel, nStreamType == 0 || nStreamType == 1 ? 0 : 1) != 0;
}

int SDKDahuaConnect::Kovo_StartTalk(int hLogin, TalkFormat *pFormat, TalkDataCallback cbTalk, void *pUser)
{
    DhTalkEncode block;
    std::memset(&block, 0, sizeof block);
    if (pFormat) {
        block.encodeType = pFormat->nEncodeType;
        block.bits = pFormat->nBitsPerSample;
        block.sampleRate = pFormat->nSampleRate;
    }
    // The encoding goes first, as mode 2, all zero when the caller gave no format. Its result is
    // not checked; a refusal of mode 1 ends the attempt with 0.
    m_sdk.SetDeviceMode(hLogin, 2, &block);
    if (!m_sdk.SetDeviceMode(hLogin, 1, nullptr))
        return 0;
    // The SDK hands received audio straight to the interface's callback.
    const int talk = m_sdk.StartTalk(hLogin, reinterpret_cast<DhTalkCallback>(cbTalk), pUser);
    if (talk == 0)
        m_sdk.LastError();
    return talk;
}

int SDKDahuaConnect::Kovo_StopTalk(int hTalk, int)
{
    return m_sdk.StopTalk(hTalk);
}

int SDKDahuaConnect::Kovo_SendTalkData(int hTalk, unsigned char *pData, int nLen)
{
    // Cast to uint32_t, a length of -1 would become 4294967295.
    if (nLen < 0)
        return -1;
    return m_sdk.TalkSend(hTalk, reinterpret_cast<char *>(pData), uint32_t(nLen));
}

bool SDKDahuaConnect::Kovo_IoControl(int hLogin, int nIoType, void *pData, int nSize)
{
    static const int kTypes[4] = {1, 2, 3, 7};
    // Keeps the index inside kTypes, where 0 to 3 map to 1, 2, 3 and 7.
    if (nIoType < 0 || nIoType > 3)
        return false;
    return m_sdk.IoControl(hLogin, kTypes[nIoType], pData, nSize) != 0;
}

void SDKDahuaConnect::Kovo_SetMessageCallback(int nKind, void *pCallback, void *pUser)
{
    m_callbacks.Set(nKind, pCallback, pUser);
}

void SDKDahuaConnect::SdkDisconnectCallback(int login, char *, int port, void *user)
{
    // The address is text: the interface's int values cannot carry it, so 0 goes in its place.
    if (user)
        static_cast<SDKDahuaConnect *>(user)->m_callbacks.DeliverDisconnect(login, 0, port);
}

int SDKDahuaConnect::OnAlarmMessage(int command, int login, char *buffer, uint32_t length, char *, int, void *user)
{
    SDKDahuaConnect *self = static_cast<SDKDahuaConnect *>(user);
    if (!self)
        return 1;
    // Keep-alives are answered for the login they came from and end here, neither logged nor
    // passed on as alarms.
    if (command == DH_KEEP_ALIVE) {
        self->m_sdk.AliveAck(login);
        return 1;
    }
    // Logged before the command is sorted, so one that is not delivered still shows up; bytes 1,
    // 0, 1 add " 1 0 1".
    std::string text = "dhalarmcommand " + std::to_string(command);
    for (uint32_t i = 0; buffer && i < std::min<uint32_t>(length, KOVO_ALARM_CHANNELS); ++i)
        text += buffer[i] ? " 1" : " 0";
    OutputDebugText(SdkLog(), text.c_str());
    int type;
    switch (command) {
    case DH_ALARM_INPUT: type = 0; break;
    case DH_ALARM_MOTION: type = 1; break;
    case DH_ALARM_VIDEO_LOSS: type = 3; break;
    case DH_ALARM_BLIND: type = 2; break;
    case DH_ALARM_DISK_FULL: type = 4; break;
    case DH_ALARM_DISK_ERROR: type = 5; break;
    default: return 1;
    }
    // A null buffer may come with a length; 0 tells the receiver there are no channel bytes to
    // read.
    if (!buffer)
        length = 0;
    self->m_callbacks.DeliverAlarm(login, type, reinterpret_cast<unsigned char *>(buffer),
                                   int(std::min<uint32_t>(length, KOVO_ALARM_CHANNELS)));
    return 1;
}

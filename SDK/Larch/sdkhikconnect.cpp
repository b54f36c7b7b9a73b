/*
 * Translates the adapter interface's logins, live streams and talks into SDK calls. A login or
 * stream gets a pool handle, and its state sits in a map keyed by the SDK's number; a call turns
 * its handle into that number first, and a callback goes the other way through the map or the
 * pool. Talks bypass the pool and use the SDK's number plus one. Kovo_InitSDK comes before any
 * login. Locks are held for table access only, not across SDK calls or the program's callbacks.
 */
#include "sdkhikconnect.h"

#include "adaptersetting.h"
#include "debugout.h"
#include "pluginfolder.h"
#include "timeconvert.h"

#include <cstring>
#include <ctime>

namespace {

// Lets a null argument reach the SDK and strncpy as an empty string.
const char *Text(const char *s)
{
    return s ? s : "";
}

} // namespace

SDKHIKConnect::SDKHIKConnect(const HcNetSdkApi &sdk, const SadpApi &sadp, const std::string &searchPassword)
    : m_sdk(sdk), m_sadp(sadp), m_searchPassword(searchPassword), m_pool(HANDLE_BASE),
      m_query(&SDKHIKConnect::QueryRecordWorker, this), m_poller(&SDKHIKConnect::PollDownloads, this)
{
}

SDKHIKConnect::~SDKHIKConnect()
{
    // The poller and the query runner were both given this object, so they are ended before the
    // SDK is cleaned up and the members go.
    m_poller.Stop();
    m_query.Wait();
    // Not after Kovo_UnInitSDK: a newer adapter may have set the SDK up again since.
    if (!m_cleanedUp)
        m_sdk.NET_DVR_Cleanup();
}

std::shared_ptr<SDKHIKConnect> SDKHIKConnect::Create()
{
    const HcNetSdkApi sdk = BindHcNetSdk(LoadBesidePlugin("libHCNetSDK.so"));
    const SadpApi sadp = BindSadp(LoadBesidePlugin("libSadp.so"));
    return std::shared_ptr<SDKHIKConnect>(
        new SDKHIKConnect(sdk, sadp, AdapterSetting("Larch.ini", "Search/DefaultPassword", "60718")));
}

bool SDKHIKConnect::Kovo_InitSDK(int nFactory)
{
    const bool ok = m_sdk.NET_DVR_Init() != 0;
    // Connecting is given 2000 ms and one try; after a loss the SDK itself retries every 30000 ms.
    m_sdk.NET_DVR_SetConnectTime(2000, 1);
    m_sdk.NET_DVR_SetReconnect(30000, 1);
    m_sdk.NET_DVR_SetExceptionCallBack_V30(0, nullptr, &SDKHIKConnect::OnException, this);
    m_factory = nFactory;
    // Set up again after a clean-up: the clean-up at the end is this object's again.
    m_cleanedUp = false;
    return ok;
}

void SDKHIKConnect::Kovo_UnInitSDK()
{
    OutputDebugText("SDKHIKConnect::UnInitNetSDK()");
    // Tells the destructor to leave the SDK alone, so one set-up is not cleaned up twice by this
    // object.
    m_cleanedUp = true;
    // A LAN search waiting for answers ends now.
    m_rows.StopWaiting();
    m_sdk.NET_DVR_Cleanup();
    OutputDebugText("SDKHIKConnect::UnInitNetSDK()--end");
}

namespace {

int LoginErrorOf(uint32_t hcError)
{
    switch (hcError) {
    case HC_PASSWORD_ERROR: return KOVO_LOGIN_ERROR_PASSWORD;
    case HC_NETWORK_FAIL_CONNECT: return KOVO_LOGIN_ERROR_UNREACHABLE;
    case HC_NETWORK_SEND_ERROR:
    case HC_NETWORK_RECV_TIMEOUT: return KOVO_LOGIN_ERROR_NO_ANSWER;
    default: return KOVO_LOGIN_ERROR_UNKNOWN;
    }
}

} // namespace

// Logs in, takes a pool handle, enters the record, registers the handle and only then opens the
// alarm channel. A failure returns 0, which cannot be mistaken for a login because pool handles
// start at HANDLE_BASE.
int SDKHIKConnect::Kovo_LoginDevice(const char *szAddress, int nPort, const char *szUser, const char *szPassword,
                                    DevInfo *pInfo, int)
{
    HcDeviceRecord device;
    std::memset(&device, 0, sizeof device);
    // Taken before the login call, because the SDK can report a loss before the new login's handle
    // is registered; TakeIn below uses the ticket to pick up such a loss.
    const CEarlyLosses<int>::Ticket ticket = m_earlyLosses.Begin();
    const int sdkLogin = m_sdk.NET_DVR_Login_V30(Text(szAddress), static_cast<uint16_t>(nPort), Text(szUser),
                                                 Text(szPassword), &device);
    if (sdkLogin < 0) {
        // Read straight after the failed call, before another SDK call can replace the error.
        const uint32_t error = m_sdk.NET_DVR_GetLastError();
        if (pInfo)
            pInfo->nLoginError = LoginErrorOf(error);
        return 0;
    }
    // A login the pool cannot take is closed again rather than left open.
    const int handle = m_pool.AllocHandle();
    if (handle == 0) {
        m_sdk.NET_DVR_Logout(sdkLogin);
        return 0;
    }

    LoginRecord record;
    // 0 is a valid SDK stream number, so an empty place has to be -1.
    for (int &h : record.streamHandles)
        h = -1;
    // Copies at most 31 characters; the last byte stays 0 from the record's initializer, which
    // terminates a longer address.
    std::strncpy(record.address, Text(szAddress), sizeof record.address - 1);
    record.analogCount = device.analogCount;
    record.ipCount = device.ipCount;
    record.analogStart = device.analogStart;
    record.ipStart = device.ipStart;

    if (pInfo) {
        pInfo->nDevType = HikDeviceType(device.typeCode, false);
        // A count of 255 leaves the caller's field as it was, here and for the alarm inputs and
        // outputs below.
        if (device.analogCount != 255)
            pInfo->nChannels = device.analogCount + device.ipCount;
        if (device.alarmInputs != 255)
            pInfo->nAlarmIn = device.alarmInputs;
        if (device.alarmOutputs != 255)
            pInfo->nAlarmOut = device.alarmOutputs;
        pInfo->nDisks = device.diskCount;
    }

    {
        // Entered before the handle is registered, so whoever can translate the handle also finds
        // the record.
        std::lock_guard<std::mutex> lock(m_loginLock);
        m_logins[sdkLogin] = record;
    }
    // Registered, and the message callback set, before the alarm channel opens, so alarms active at once are not
    // lost. A loss the SDK told meanwhile is told once the login is known.
    const bool lost = m_earlyLosses.TakeIn(sdkLogin, ticket, [&](bool) {
        m_pool.RegisterHandle(sdkLogin, handle, CHandlePool::KindLogin);
    });
    m_sdk.NET_DVR_SetDVRMessageCallBack(&SDKHIKConnect::OnAlarmMessage, this);
    const int alarmChannel = m_sdk.NET_DVR_SetupAlarmChan(sdkLogin);
    {
        std::lock_guard<std::mutex> lock(m_loginLock);
        // Looked up again rather than kept from above: the lock was free while the alarm channel
        // opened, and a logout may have removed the record.
        auto it = m_logins.find(sdkLogin);
        if (it != m_logins.end())
            it->second.alarmChannel = alarmChannel;
    }
    if (lost)
        m_callbacks.DeliverDisconnect(handle, int(HC_EXCEPTION_EXCHANGE), -1);
    return handle;
}

// Closes the alarm channel before the login it belongs to. The record leaves the table first, so
// FindLogin stops finding it, and the SDK calls then work on the copy without the lock. The handle
// is given up whatever the SDK's logout returns.
int SDKHIKConnect::Kovo_Logout(int hLogin)
{
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1)
        return 0;
    bool found = false;
    LoginRecord record;
    {
        std::lock_guard<std::mutex> lock(m_loginLock);
        auto it = m_logins.find(sdkLogin);
        if (it != m_logins.end()) {
            found = true;
            record = it->second;
            m_logins.erase(it);
        }
    }
    if (found && record.alarmChannel >= 0)
        m_sdk.NET_DVR_CloseAlarmChan(record.alarmChannel);
    const int result = m_sdk.NET_DVR_Logout(sdkLogin);
    m_pool.FreeHandle(hLogin);
    m_pool.UnregisterHandle(hLogin);
    return result;
}

// Hands out a copy, so the caller can go on to slow SDK calls without holding m_loginLock while
// another thread logs out.
bool SDKHIKConnect::FindLogin(int sdkLogin, LoginRecord *copy) const
{
    std::lock_guard<std::mutex> lock(m_loginLock);
    auto it = m_logins.find(sdkLogin);
    if (it == m_logins.end())
        return false;
    *copy = it->second;
    return true;
}

// Interface channels count from 0, analog ones first and IP ones after them, while the SDK numbers
// each group from its own start. With 4 analog from 1 and 8 IP from 33, channel 2 gives 3, channel
// 5 gives 5 - 4 + 33 = 34, and channel 12 gives -1. Without a record the channel is just raised by
// one.
int SDKHIKConnect::SdkChannel(const LoginRecord *record, int channel)
{
    if (!record)
        return channel + 1;
    if (channel >= 0 && channel < record->analogCount)
        return record->analogStart + channel;
    if (channel >= record->analogCount && channel < record->analogCount + record->ipCount)
        return channel - record->analogCount + record->ipStart;
    return -1;
}

int SDKHIKConnect::Kovo_StartRealPlay(int hLogin, int nChannel, int nStreamType, int, RealDataCallback cbData,
                                      void *pUser, int *pError)
{
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1)
        return 0;
    LoginRecord record;
    const bool hasRecord = FindLogin(sdkLogin, &record);
    const int sdkChannel = SdkChannel(hasRecord ? &record : nullptr, nChannel);

    HcClientRecord client;
    std::memset(&client, 0, sizeof client);
    client.channel = sdkChannel < 0 ? 0 : sdkChannel;
    // Stream types 2 to 4 ask for the sub stream; any other value gets the main one.
    client.linkMode = (nStreamType >= 2 && nStreamType <= 4) ? HC_LINK_SUB_STREAM : 0;
    const int sdkStream = m_sdk.NET_DVR_RealPlay(sdkLogin, &client);
    if (sdkStream < 0) {
        if (pError)
            *pError = -10009;
        return 0;
    }
    const int handle = m_pool.AllocHandle();
    // Without a handle the caller could not stop the stream later, so it is closed here.
    if (handle == 0) {
        m_sdk.NET_DVR_StopRealPlay(sdkStream);
        return 0;
    }
    m_pool.RegisterHandle(sdkStream, handle, CHandlePool::KindStream);
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        // The entry may still hold an older stream whose SDK number was reused, so each field of
        // the context is set again.
        StreamContext &context = m_streams[sdkStream];
        context.callback = cbData;
        context.user = pUser;
        context.handle = handle;
        context.sdkLogin = sdkLogin;
        context.channel = nChannel;
    }
    // streamHandles has 64 places. A stream on a higher channel still plays but is not noted in
    // the login's record; on a lower one the newest stream takes the place.
    if (hasRecord && nChannel >= 0 && nChannel < 64) {
        std::lock_guard<std::mutex> lock(m_loginLock);
        auto it = m_logins.find(sdkLogin);
        if (it != m_logins.end())
            it->second.streamHandles[nChannel] = sdkStream;
    }
    // Comes last because OnRealData drops data for a stream that has no entry in m_streams.
    m_sdk.NET_DVR_SetRealDataCallBack(sdkStream, &SDKHIKConnect::OnRealData, this);
    return handle;
}

// Copies the context and releases m_streamLock before calling the program, so a callback that
// starts or stops a stream does not block on a lock its own thread holds.
void SDKHIKConnect::OnRealData(int stream, uint32_t dataType, uint8_t *data, uint32_t length, void *user)
{
    SDKHIKConnect *self = static_cast<SDKHIKConnect *>(user);
    StreamContext context;
    {
        std::lock_guard<std::mutex> lock(self->m_streamLock);
        auto it = self->m_streams.find(stream);
        if (it == self->m_streams.end())
            return;
        context = it->second;
    }
    // The SDK's stop waits for a running delivery, so the context's user value
    // outlives this call.
    if (context.callback)
        context.callback(context.handle, static_cast<int>(dataType), data, static_cast<int>(length), context.user);
}

bool SDKHIKConnect::Kovo_StopRealPlay(int hStream, int, int)
{
    const int sdkStream = m_pool.ToSdkHandle(hStream, CHandlePool::KindStream);
    if (sdkStream == -1)
        return false;
    // The SDK stop comes first, and on failure the handle and tables stay as they are, so the stop
    // can be tried again.
    if (!m_sdk.NET_DVR_StopRealPlay(sdkStream))
        return false;
    StreamContext context;
    bool found = false;
    int stillOpen = -1;   // another stream of the same login and channel
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        auto it = m_streams.find(sdkStream);
        // The SDK may have handed the same number to a newer stream meanwhile.
        if (it != m_streams.end() && it->second.handle == hStream) {
            context = it->second;
            found = true;
            m_streams.erase(it);
            // Runs after the erase, so the stopped stream cannot find itself. If several streams
            // match, the one with the highest SDK number is kept.
            for (const auto &other : m_streams)
                if (other.second.sdkLogin == context.sdkLogin && other.second.channel == context.channel)
                    stillOpen = other.first;
        }
    }
    if (found && context.channel >= 0 && context.channel < 64) {
        // PTZ must not go out on a stopped stream; it goes on with one still open on the channel.
        std::lock_guard<std::mutex> lock(m_loginLock);
        auto it = m_logins.find(context.sdkLogin);
        // Changed only if the place still names the stopped stream. With 5 and 9 open on one
        // channel and 9 noted, stopping 9 puts 5 there, while stopping 5 leaves 9.
        if (it != m_logins.end() && it->second.streamHandles[context.channel] == sdkStream)
            it->second.streamHandles[context.channel] = stillOpen;
    }
    m_pool.FreeHandle(hStream);
    m_pool.UnregisterHandle(hStream);
    return true;
}

bool SDKHIKConnect::Kovo_MakeKeyFrame(int hLogin, int nChannel, int nStreamType)
{
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1)
        return false;
    LoginRecord record;
    const bool hasRecord = FindLogin(sdkLogin, &record);
    int sdkChannel = SdkChannel(hasRecord ? &record : nullptr, nChannel);
    // A channel without an SDK number goes out under its interface number, where
    // Kovo_StartRealPlay sends 0.
    if (sdkChannel < 0)
        sdkChannel = nChannel;
    // Types 0 and 1 mean the main stream; everything else asks the sub stream, not just 2 to 4 as
    // when starting one.
    if (nStreamType == 0 || nStreamType == 1)
        return m_sdk.NET_DVR_MakeKeyFrame(sdkLogin, sdkChannel) != 0;
    return m_sdk.NET_DVR_MakeKeyFrameSub(sdkLogin, sdkChannel) != 0;
}

int SDKHIKConnect::Kovo_StartTalk(int hLogin, TalkFormat *, TalkDataCallback cbTalk, void *pUser)
{
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1)
        return 0;
    // The SDK keeps this raw pointer as the callback's user value. Moving the unique_ptr into
    // m_talks does not move the object, so the pointer stays good; if the start fails, the context
    // is freed on return.
    std::unique_ptr<TalkContext> context(new TalkContext);
    context->callback = cbTalk;
    context->user = pUser;
    const int sdkTalk = m_sdk.NET_DVR_StartVoiceCom(sdkLogin, &SDKHIKConnect::OnVoiceData, context.get());
    if (sdkTalk < 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_talkLock);
    m_talks[sdkTalk] = std::move(context);
    // Raised by one so that SDK talk 0 does not look like the failure value 0. OnVoiceData adds
    // the same one, and stopping and sending take it off again.
    return sdkTalk + 1;
}

// Needs no lock or table, since user is the talk's own context. Voice data can therefore arrive
// before Kovo_StartTalk has entered the talk in m_talks.
void SDKHIKConnect::OnVoiceData(int talk, char *data, uint32_t length, uint8_t audioFlag, void *user)
{
    const TalkContext *context = static_cast<const TalkContext *>(user);
    if (context && context->callback)
        context->callback(talk + 1, reinterpret_cast<unsigned char *>(data), static_cast<int>(length), audioFlag,
                          context->user);
}

int SDKHIKConnect::Kovo_StopTalk(int hTalk, int)
{
    const int sdkTalk = hTalk - 1;
    const int result = m_sdk.NET_DVR_StopVoiceCom(sdkTalk);
    // After a failed stop the context has to stay, because the SDK may still call with its
    // pointer.
    if (result) {
        // The SDK calls the talk's callback no more once the stop has returned.
        std::lock_guard<std::mutex> lock(m_talkLock);
        m_talks.erase(sdkTalk);
    }
    return result;
}

int SDKHIKConnect::Kovo_SendTalkData(int hTalk, unsigned char *pData, int nLen)
{
    // A negative length would turn into a huge unsigned one in the cast below.
    if (!pData || nLen < 0)
        return 0;
    return m_sdk.NET_DVR_VoiceComSendData(hTalk - 1, reinterpret_cast<const char *>(pData),
                                          static_cast<uint32_t>(nLen));
}

bool SDKHIKConnect::Kovo_SynDeviceTime(int hLogin)
{
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1)
        return false;
    int fields[6];
    // Fills fields in the order year, month, day, hour, minute, second, from this computer's
    // clock.
    SecondsToTime6(static_cast<unsigned int>(std::time(nullptr)), fields);
    HcTimeRecord now;
    now.year = uint32_t(fields[0]);
    now.month = uint32_t(fields[1]);
    now.day = uint32_t(fields[2]);
    now.hour = uint32_t(fields[3]);
    now.minute = uint32_t(fields[4]);
    now.second = uint32_t(fields[5]);
    return m_sdk.NET_DVR_SetDVRConfig(sdkLogin, HC_CONFIG_TIME, 0, &now, sizeof now) != 0;
}

void SDKHIKConnect::Kovo_SetMessageCallback(int nKind, void *pCallback, void *pUser)
{
    m_callbacks.Set(nKind, pCallback, pUser);
    // Only clearing the alarm callback reaches the SDK. Setting one needs no call here, as each
    // successful login installs OnAlarmMessage again.
    if (nKind == KOVO_MSG_ALARM && !pCallback)
        m_sdk.NET_DVR_SetDVRMessageCallBack(nullptr, nullptr);
}

void SDKHIKConnect::OnException(uint32_t type, int sdkLogin, int handle, void *user)
{
    SDKHIKConnect *self = static_cast<SDKHIKConnect *>(user);
    if (!self || type != HC_EXCEPTION_EXCHANGE)
        return;
    int login = 0;
    // The lambda leaves the adapter handle in login for the delivery below. A login not yet
    // registered has none, and its loss is left for Kovo_LoginDevice to tell.
    const bool known = self->m_earlyLosses.Told(sdkLogin, [&](int key) {
        login = self->m_pool.ToAdapterHandle(key, CHandlePool::KindLogin);
        return login > 0;
    });
    if (known)
        self->m_callbacks.DeliverDisconnect(login, int(type), handle);
}

int SDKHIKConnect::Kovo_QueryRecrodFile(RecordQuery *pQuery, RecordQueryCallback cbResult, void *pUser)
{
    return m_query.Start(pQuery, cbResult, pUser);
}

int SDKHIKConnect::LoginCount() const
{
    std::lock_guard<std::mutex> lock(m_loginLock);
    return static_cast<int>(m_logins.size());
}

int SDKHIKConnect::StreamCount() const
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    return static_cast<int>(m_streams.size());
}

/*
 * Puts a device SDK bound from libTEKSDK.so behind the Kovo calls, turning its login and stream
 * numbers into pool handles and back. Kovo_InitSDK comes first, since it installs the message
 * callback; a login then gives the handle that streams, key frames and settings are asked for
 * with. Each started stream has a bean, kept in a table under the SDK's stream number, which holds
 * the caller's callback and is given the stream's data. The table has its own lock, held for
 * lookups and changes but not while a bean delivers or closes.
 */
#include "sdktekconnect.h"

#include "adaptersetting.h"
#include "debugout.h"
#include "pluginfolder.h"

#include <cstring>
#include <ctime>

namespace {

// Gives the SDK an empty string where the caller passed null.
const char *Text(const char *s)
{
    return s ? s : "";
}

} // namespace

SDKTekConnect::SDKTekConnect(const TekSdkApi &sdk, const DadsApi &dads, const std::string &searchPassword)
    : m_sdk(sdk), m_dads(dads), m_searchPassword(searchPassword), m_pool(HANDLE_BASE)
{
}

SDKTekConnect::~SDKTekConnect()
{
    // Not after Kovo_UnInitSDK: a newer adapter may have set the SDK up again since.
    if (!m_cleanedUp)
        m_sdk.TEK_Cleanup();
    std::map<int, std::shared_ptr<ChannelBean>> beans;
    {
        std::lock_guard<std::mutex> lock(m_beanLock);
        // The table is emptied under the lock and the beans are closed after it is released, so
        // that Close does not run with the lock held.
        beans.swap(m_beans);
    }
    for (auto &entry : beans)
        entry.second->Close();
}

std::shared_ptr<SDKTekConnect> SDKTekConnect::Create()
{
    const TekSdkApi sdk = BindTekSdk(LoadBesidePlugin("libTEKSDK.so"));
    const DadsApi dads = BindDads(LoadBesidePlugin("libdads.so"));
    return std::shared_ptr<SDKTekConnect>(
        new SDKTekConnect(sdk, dads, AdapterSetting("Spruce.ini", "Search/DefaultPassword", "pelto")));
}

bool SDKTekConnect::Kovo_InitSDK(int nFactory)
{
    const bool ok = m_sdk.TEK_Init() != 0;
    // These settings and the callback are applied even when TEK_Init fails; the failure shows only
    // in the return value. The SDK gets a plain pointer to this object as user data, which
    // OnSdkMessage casts back.
    m_sdk.TEK_SetConnectTime(2000, 1);
    m_sdk.TEK_SetReconnect(30000, 1);
    m_sdk.TEK_SetMessageCallBack(&SDKTekConnect::OnSdkMessage, this);
    m_factory = nFactory;
    // Set up again after a clean-up: the clean-up at the end is this object's again.
    m_cleanedUp = false;
    return ok;
}

void SDKTekConnect::OnSdkMessage(int sdkLogin, uint32_t message, void *user)
{
    SDKTekConnect *self = static_cast<SDKTekConnect *>(user);
    if (!self || message != TEK_MESSAGE_DISCONNECT)
        return;
    int login = 0;
    // The pool lookup runs inside Told, and its answer says whether this login has an adapter
    // handle yet. Without one there is nothing to report to, and the loss is left for
    // Kovo_LoginDevice to pick up.
    const bool known = self->m_earlyLosses.Told(sdkLogin, [&](int key) {
        login = self->m_pool.ToAdapterHandle(key, CHandlePool::KindLogin);
        return login > 0;
    });
    if (known)
        self->m_callbacks.DeliverDisconnect(login, int(message), 0);
}

void SDKTekConnect::Kovo_UnInitSDK()
{
    m_cleanedUp = true;
    // A LAN search waiting for answers ends now.
    m_rows.StopWaiting();
    m_sdk.TEK_Cleanup();
}

namespace {

// A timeout and a dropped connection both become "no answer". Codes not listed, TEK_ERR_NONE among
// them, become the unknown error.
int LoginErrorOf(uint32_t tekError)
{
    switch (tekError) {
    case TEK_ERR_PASSWORD: return KOVO_LOGIN_ERROR_PASSWORD;
    case TEK_ERR_CONNECT: return KOVO_LOGIN_ERROR_UNREACHABLE;
    case TEK_ERR_TIMEOUT:
    case TEK_ERR_DISCONNECTED: return KOVO_LOGIN_ERROR_NO_ANSWER;
    default: return KOVO_LOGIN_ERROR_UNKNOWN;
    }
}

} // namespace

int SDKTekConnect::Kovo_LoginDevice(const char *szAddress, int nPort, const char *szUser, const char *szPassword,
                                    DevInfo *pInfo, int)
{
    TekDeviceRecord device;
    std::memset(&device, 0, sizeof device);
    // Taken before TEK_Login, because the SDK can report the loss of a login before that call has
    // returned its number.
    const CEarlyLosses<int>::Ticket ticket = m_earlyLosses.Begin();
    // Only -1 is a failure; the SDK answers other negative numbers for logins it made.
    const int sdkLogin =
        m_sdk.TEK_Login(Text(szAddress), static_cast<uint16_t>(nPort), Text(szUser), Text(szPassword), &device);
    if (sdkLogin == -1) {
        if (pInfo)
            pInfo->nLoginError = LoginErrorOf(m_sdk.TEK_GetLastError ? m_sdk.TEK_GetLastError() : int(TEK_ERR_NONE));
        return 0;
    }
    if (pInfo) {
        // 255 is not taken as a count: the caller's own value stays, and the device type is then
        // chosen from that value. With 4 channels the type is RECORDER_TYPE, with 1 it is
        // DEVICE_TYPE.
        if (device.channels != 255)
            pInfo->nChannels = device.channels;
        // A device of more than one channel is a recorder, so that its channels are listed and opened one by one.
        pInfo->nDevType = pInfo->nChannels > 1 ? int(RECORDER_TYPE) : int(DEVICE_TYPE);
        if (device.alarmInputs != 255)
            pInfo->nAlarmIn = device.alarmInputs;
        if (device.alarmOutputs != 255)
            pInfo->nAlarmOut = device.alarmOutputs;
        pInfo->nDevValue = 0;
    }
    // A login the pool cannot take is closed again rather than left open.
    const int handle = m_pool.AllocHandle();
    if (handle == 0) {
        m_sdk.TEK_Logout(sdkLogin);
        return 0;
    }
    // A loss the SDK told from inside its login is told now that the login is known.
    const bool lost = m_earlyLosses.TakeIn(sdkLogin, ticket, [&](bool) {
        m_pool.RegisterHandle(sdkLogin, handle, CHandlePool::KindLogin);
    });
    // The disconnect can reach its receiver before this call has returned the handle, and the
    // handle is returned all the same.
    if (lost)
        m_callbacks.DeliverDisconnect(handle, int(TEK_MESSAGE_DISCONNECT), 0);
    return handle;
}

int SDKTekConnect::Kovo_Logout(int hLogin)
{
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1)
        return 0;
    const bool ok = m_sdk.TEK_Logout(sdkLogin) != 0;
    // The handle is given up whatever TEK_Logout answered, unlike in Kovo_StopRealPlay, where a
    // refusal keeps it.
    m_pool.FreeHandle(hLogin);
    m_pool.UnregisterHandle(hLogin);
    return ok ? 1 : 0;
}

int SDKTekConnect::Kovo_StartRealPlay(int hLogin, int nChannel, int nStreamType, int, RealDataCallback cbData,
                                      void *pUser, int *pError)
{
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1)
        return 0;
    TekClientRecord client;
    std::memset(&client, 0, sizeof client);
    client.channel = nChannel;
    // Types 2 to 4 ask for the sub stream, so 3 gives TEK_LINK_SUB_STREAM while 0 or 1 gives 0.
    client.linkMode = (nStreamType >= 2 && nStreamType <= 4) ? TEK_LINK_SUB_STREAM : 0;
    const int sdkStream = m_sdk.TEK_RealPlay(sdkLogin, &client, nullptr, nullptr, 0);
    // Here every negative number is a failure, while for a login only -1 is.
    if (sdkStream < 0) {
        if (pError)
            *pError = -10009;
        return 0;
    }
    const int handle = m_pool.AllocHandle();
    if (handle == 0) {
        // Without a handle the caller could not stop the stream, so it is closed at once.
        m_sdk.TEK_StopRealPlay(sdkStream);
        return 0;
    }
    m_pool.RegisterHandle(sdkStream, handle, CHandlePool::KindStream);

    char line[80];
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    // The text takes 25 characters and the time 19, so with the ending zero 45 of the 80 bytes are
    // used.
    std::strftime(line, sizeof line, "ConnectChanel ok time is %Y-%m-%d %H:%M:%S", &local);
    OutputDebugText(SdkLog(), line);

    auto bean = std::make_shared<ChannelBean>(handle);
    bean->SetCallback(cbData, pUser);
    {
        std::lock_guard<std::mutex> lock(m_beanLock);
        m_beans[sdkStream] = bean;
    }
    // Set last, once the bean is in the table: data arriving earlier would find no bean in
    // OnBeanData and be dropped.
    m_sdk.TEK_SetStandardDataCallBack(sdkStream, &SDKTekConnect::OnBeanData, this);
    return handle;
}

// Answers a shared copy, or null for a stream not in the table; the lock covers the lookup only.
std::shared_ptr<ChannelBean> SDKTekConnect::FindBean(int sdkStream) const
{
    std::lock_guard<std::mutex> lock(m_beanLock);
    auto it = m_beans.find(sdkStream);
    return it == m_beans.end() ? nullptr : it->second;
}

void SDKTekConnect::OnBeanData(int stream, uint32_t dataType, uint8_t *data, uint32_t length, void *user)
{
    SDKTekConnect *self = static_cast<SDKTekConnect *>(user);
    if (!self)
        return;
    // The copy keeps the bean alive while it delivers, even when a stop takes it from the table meanwhile.
    if (std::shared_ptr<ChannelBean> bean = self->FindBean(stream))
        bean->OnSdkData(dataType, data, length);
}

bool SDKTekConnect::Kovo_StopRealPlay(int hStream, int, int)
{
    const int sdkStream = m_pool.ToSdkHandle(hStream, CHandlePool::KindStream);
    if (sdkStream == -1)
        return false;
    // When the SDK refuses, the bean and the handle stay as they were, so the stop can be tried
    // again.
    if (!m_sdk.TEK_StopRealPlay(sdkStream))
        return false;
    std::shared_ptr<ChannelBean> bean;
    {
        std::lock_guard<std::mutex> lock(m_beanLock);
        auto it = m_beans.find(sdkStream);
        // The SDK may have handed the same number to a newer stream meanwhile.
        if (it != m_beans.end() && it->second->StreamHandle() == hStream) {
            bean = it->second;
            m_beans.erase(it);
        }
    }
    // Closed outside the lock, and only when the entry was still this handle's own; otherwise just
    // the handle is released.
    if (bean)
        bean->Close();
    m_pool.FreeHandle(hStream);
    m_pool.UnregisterHandle(hStream);
    return true;
}

bool SDKTekConnect::Kovo_MakeKeyFrame(int hLogin, int nChannel, int nStreamType)
{
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1)
        return false;
    // Types 0 and 1 ask the main stream for a key frame, every other type the sub stream.
    if (nStreamType == 0 || nStreamType == 1)
        return m_sdk.TEK_MakeKeyFrame(sdkLogin, nChannel) != 0;
    return m_sdk.TEK_MakeKeyFrameSub(sdkLogin, nChannel) != 0;
}

bool SDKTekConnect::Kovo_GetDevConfig(int hLogin, int nCommand, int nChannel, void *, void *pOutput, int, int, bool)
{
    enum { ENTRY_OFFSET = 8, ENTRY_SIZE = 168, CHANNELS = 4 };
    if (nCommand != CONFIG_CHANNELS || nChannel < 0 || nChannel >= CHANNELS || !pOutput)
        return false;
    // The login only has to be known to the pool; the device itself is not asked.
    if (m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin) == -1)
        return false;
    unsigned char *out = static_cast<unsigned char *>(pOutput);
    const int32_t head[2] = {32, nChannel};
    // The output is a head of 8 bytes followed by 168 bytes per channel. Channel 2 starts at 8 +
    // 168 * 2 = 344, and the caller's buffer must reach to the end of the chosen entry, 680 bytes
    // for channel 3.
    std::memcpy(out, head, sizeof head);
    // The device has no such block: the channel's entry is answered with its fields zero.
    unsigned char *entry = out + ENTRY_OFFSET + ENTRY_SIZE * nChannel;
    const int32_t channel = nChannel;
    // Only part of the entry is written: the channel in bytes 0 to 3, zeros in 4 to 35, 132 to
    // 155, 164 and 165. The bytes between keep what the caller had there, as do the entries of
    // other channels.
    std::memcpy(entry, &channel, 4);
    std::memset(entry + 4, 0, 32);
    std::memset(entry + 132, 0, 16 + 4 + 4);
    entry[164] = 0;
    entry[165] = 0;
    return true;
}

int SDKTekConnect::BeanCount() const
{
    std::lock_guard<std::mutex> lock(m_beanLock);
    return static_cast<int>(m_beans.size());
}

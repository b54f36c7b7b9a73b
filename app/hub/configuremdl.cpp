/*
 * Serves the hub's configuration requests by reading and writing settings on devices through the
 * adapter of their make. HandleRequest sorts the codes: some need a logged-in device, some bring
 * their own login data, and two can wait behind a login. A waiting request is parked by
 * ParkBehindLogin and resumed by HandleResponse when the login module answers. Handlers return 0
 * once they have answered or parked a request, and a negative value when they have sent no answer.
 * Large blocks lent by the user interface are touched under LentBufferMutex in the IP-channel
 * cases.
 */
#include "configuremdl.h"

#include "debugout.h"
#include "hubdevice.h"
#include "hubenvironment.h"

#include "core/handletable.h"
#include "data/datamanager.h"
#include "media/netsdkinterface.h"
#include "media/sdkmanager.h"

#include <cstring>
#include <memory>

namespace {

enum {
    CFG_CHANNEL_NAMES = 1,
    CFG_DISPLAY_MODE = 5,
    CFG_CHANNEL_FLAGS = 6,
    CFG_NETWORK = 41,
    CFG_IP_CHANNELS = 49,
    CFG_CHANNEL_KIND = 51,
    DISPLAY_MODE_SIZE = 2624,
    CHANNEL_FLAGS_SIZE = 224,
    CHANNEL_KIND_SIZE = 52,
    IP_CHANNEL_ENTRY = 6872,
    IP_CHANNEL_BLOCK = 4 + 32 * IP_CHANNEL_ENTRY,
    LOGININFO_SIZE = 164
};
// The entry of channel n begins at 4 + 6872 * n, so that of channel 31 begins at 213036 and ends
// exactly at the block's end.
static_assert(IP_CHANNEL_BLOCK == 219908, "IP-channel block");

bool ChannelInBlock(int channel)
{
    // The IP-channel block holds 32 entries and the display mask 32 bits.
    return channel >= 0 && channel < 32;
}

void PutWord(unsigned char *bytes, int offset, int32_t value)
{
    // Copied bytewise because an offset into a byte block need not be aligned for an int32. The
    // offset is not checked; callers pass one that lies inside their block.
    std::memcpy(bytes + offset, &value, sizeof value);
}

int32_t Word(const unsigned char *bytes, int offset)
{
    int32_t v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

// Fills a fixed-width text field that always ends in a null. The source is read up to textWidth at
// most, so it needs no terminator; a 64-byte name put into a 32-byte field is cut to 31 bytes, and
// what is left of the field is zero.
void PutText(unsigned char *bytes, int offset, const char *text, size_t textWidth, size_t width)
{
    std::memset(bytes + offset, 0, width);
    std::memcpy(bytes + offset, text, qstrnlen(text, qMin(textWidth, width - 1)));
}

// LOGININFO: int32, int32, int32 factory code, address[20], int32 port, user[64], password[64].
struct LoginInfoView
{
    // Keeps only the pointer, so the block must outlive the view. The text getters return copies
    // that end in a null even when the text fills its whole field, so constData() can be passed on
    // as a C string.
    explicit LoginInfoView(const char *block) : bytes(block) {}
    int Factory() const { return Word(reinterpret_cast<const unsigned char *>(bytes), 8); }
    QByteArray Address() const { return QByteArray(bytes + 12, int(qstrnlen(bytes + 12, 20))); }
    int Port() const { return Word(reinterpret_cast<const unsigned char *>(bytes), 32); }
    QByteArray User() const { return QByteArray(bytes + 36, int(qstrnlen(bytes + 36, 64))); }
    QByteArray Password() const { return QByteArray(bytes + 100, int(qstrnlen(bytes + 100, 64))); }
    const char *bytes;
};

} // namespace

CConfigureMdl::CConfigureMdl(CLogicMdl *hub)
    : CProcessBase(hub, false, MDL_MODULE_CONFIG)
{
}

CConfigureMdl::~CConfigureMdl()
{
    // The handlers below must not run while the object is taken apart.
    if (isRunning())
        Stop(-1);
    // Joined after the loop has stopped, since a notification still being handled could start
    // another search.
    JoinSearchWorkers();
}

// Returns 0 in every case, so a handler can end with it and report the request as answered.
// clearWord4 blanks the word in which a request may carry a buffer token, so the token does not
// travel back.
int CConfigureMdl::Answer(const MdlMessage &request, int result, bool clearWord4)
{
    MdlMessage response;
    MakeResponse(request, &response, result);
    if (clearWord4)
        response.param[4] = 0;
    SendMsg(&response);
    return 0;
}

int CConfigureMdl::HandleRequest(const MdlMessage &record)
{
    OutputDebugText(SdkLog(), QStringLiteral("DealWithOneRequest------ptz\n"));
    const int code = record.code;
    // These codes are taken out before the range test and the login check below, because they
    // either wait for a login, look up two devices, or use the login data in the record instead of
    // a stored device.
    if (code == 261 || code == 271)
        return HandleLoginFirst(record);
    if (code == 268)
        return HandleBind(record);
    if (code == 273)
        return HandleChangeNetwork(record);
    if (code == 274)
        return HandleNetworkOverLan(record);
    if (code < 252 || code > 272 || code == 265)
        return -1;

    CDataManager *dm = CDataManager::GetInstance();
    // The reference is held until the function returns, so the device stays valid through the
    // adapter calls made with device.get().
    DeviceRef device(dm->GetDevice(record.param[MDL_PARAM_DEVICE]));
    if (!device)
        return -1;
    // 262, 263, 264 and 272 pass the login handle as it is.
    const bool handleAsIs = code == 262 || code == 263 || code == 264 || code == 272;
    if (!handleAsIs && device->LoginHandle == 0)
        return -1;
    CNetSdkInterface *adapter = HubSdkManager()->GetNetSdk(device->DevFac);
    if (!adapter)
        return -1;
    // Codes 252 to 260 remain for this branch; 261 was routed above.
    if (code <= 260)
        return HandlePtz(record, device.get(), adapter);
    return HandleConfig(record, device.get(), adapter);
}

int CConfigureMdl::HandleConfig(const MdlMessage &record, DEVICE_INFO *device, CNetSdkInterface *adapter)
{
    CDataManager *dm = CDataManager::GetInstance();
    const int login = device->LoginHandle;
    const int channel = record.param[7];
    switch (record.code) {
    case 262:
        // The record's words are integers, so buffers travel as tokens: word 5 names the input
        // block and word 4 the one the answer is written into.
        if (!adapter->GetDevConfig(login, record.param[7], record.param[1], TokenToPointer(quint32(record.param[5])),
                                   TokenToPointer(quint32(record.param[4])), 1000, record.param[0], false))
            return -1;
        return Answer(record, 0);
    case 263:
        if (!adapter->SetDevConfig(login, record.param[7], record.param[1], TokenToPointer(quint32(record.param[4])),
                                   record.param[0], false))
            return -1;
        return Answer(record, 0, true);
    case 264: {
        ChannelNameBlock names;
        std::memset(&names, 0, sizeof names);
        if (!adapter->GetDevConfig(login, CFG_CHANNEL_NAMES, -1, nullptr, &names, 1000, 0, false))
            return -1;
        dm->SetChannelNames(int(device->ID), &names);
        return Answer(record, 0);
    }
    case 266: {
        // Spares the device a read when the caller's block is already gone.
        if (!TokenToPointer(quint32(record.param[4])))
            return -1;
        // A negative channel asks for the whole block, so it passes here although ChannelInBlock
        // refuses it.
        if (channel >= 0 && !ChannelInBlock(channel))
            return -1;
        // Read into a block of our own; only the copy into the caller's block is done under the lent-buffer lock,
        // after the token is looked up again (the page may have gone meanwhile).
        std::unique_ptr<unsigned char[]> block(new unsigned char[IP_CHANNEL_BLOCK]());
        if (!adapter->GetDevConfig(login, CFG_IP_CHANNELS, channel, nullptr, block.get(), 1000, 0, false))
            return -1;
        {
            std::lock_guard<std::mutex> lock(LentBufferMutex());
            auto *poster = static_cast<unsigned char *>(TokenToPointer(quint32(record.param[4])));
            if (!poster)
                return -1;
            if (channel < 0) {
                std::memcpy(poster, block.get(), IP_CHANNEL_BLOCK);
            } else {
                // The entry has the same place in both blocks, for channel 2 at 4 + 2 * 6872 =
                // 13748; the caller's other entries stay untouched.
                const int at = 4 + IP_CHANNEL_ENTRY * channel;
                std::memcpy(poster + at, block.get() + at, IP_CHANNEL_ENTRY);
            }
        }
        return Answer(record, 1);
    }
    case 267: {
        std::unique_ptr<unsigned char[]> block(new unsigned char[IP_CHANNEL_BLOCK]());
        {
            std::lock_guard<std::mutex> lock(LentBufferMutex());
            const void *poster = TokenToPointer(quint32(record.param[4]));
            if (!poster)
                return -1;
            // The whole block is copied even for one channel, and the lock is dropped before the
            // device is written, so a slow device does not hold up other users of lent buffers.
            std::memcpy(block.get(), poster, IP_CHANNEL_BLOCK);
        }
        if (!adapter->SetDevConfig(login, CFG_IP_CHANNELS, channel, block.get(), 0, false))
            return -1;
        return Answer(record, 1);
    }
    case 269:
    case 270: {
        std::unique_ptr<unsigned char[]> block(new unsigned char[DISPLAY_MODE_SIZE]());
        // Checked before the device is asked; the channel is later a shift count, and shifting a
        // 32-bit value by 32 or more is undefined.
        if (record.code == 270 && record.param[0] == 1 && !ChannelInBlock(record.param[1]))
            return -1;
        // Code 270 also reads first, so the bytes it does not set are written back as the device
        // gave them.
        if (!adapter->GetDevConfig(login, CFG_DISPLAY_MODE, -1, nullptr, block.get(), 1000, 0, false))
            return -1;
        if (record.code == 269) {
            MdlMessage response;
            MakeResponse(record, &response, 1);
            response.param[1] = Word(block.get(), 4);
            SendMsg(&response);
            return 0;
        }
        if (record.param[0] == 1) {
            PutWord(block.get(), 4, 0);
            // One channel alone: channel 5 gives the mask 32 and the channel byte 5.
            PutWord(block.get(), 8, int32_t(1u << record.param[1]));
            block[12] = uint8_t(record.param[1]);
        } else {
            const int channels = qBound(0, device->TotalChannel, 32);
            PutWord(block.get(), 4, 2);
            // One bit for each channel: 4 channels give 0xF, none gives 0. A count of 32 has a
            // case of its own because 1u << 32 is undefined.
            PutWord(block.get(), 8, int32_t(channels == 32 ? 0xFFFFFFFFu : (1u << channels) - 1u));
            block[12] = 0;
        }
        block[16] = 0;
        if (!adapter->SetDevConfig(login, CFG_DISPLAY_MODE, -1, block.get(), 0, false))
            return -1;
        return Answer(record, 0);
    }
    case 272: {
        if (record.param[7] != 1)
            return -1;
        // The two 16-bit values make up the 4 bytes passed on; any non-zero word 0 becomes 1.
        const uint16_t io[2] = {uint16_t(record.param[1]), uint16_t(record.param[0] ? 1 : 0)};
        if (!adapter->IoControl(login, 1, const_cast<uint16_t *>(io), 4))
            return -1;
        return Answer(record, 0, true);
    }
    default:
        return -1;
    }
}

// Enters a camera's address and login in one channel of a decoder. Only the decoder must be logged
// in; from the camera just the stored data is used. The channel's present settings are read first,
// so the fields not set here go back unchanged.
int CConfigureMdl::HandleBind(const MdlMessage &record)
{
    CDataManager *dm = CDataManager::GetInstance();
    DeviceRef decoder(dm->GetDevice(record.param[MDL_PARAM_DEVICE]));
    DeviceRef camera(dm->GetDevice(record.param[8]));
    if (!decoder || !camera || decoder->LoginHandle == 0)
        return -1;
    CNetSdkInterface *adapter = HubSdkManager()->GetNetSdk(decoder->DevFac);
    const int channel = record.param[7];
    if (!adapter || !ChannelInBlock(channel))
        return -1;
    std::unique_ptr<unsigned char[]> block(new unsigned char[IP_CHANNEL_BLOCK]());
    if (!adapter->GetDevConfig(decoder->LoginHandle, CFG_IP_CHANNELS, channel, nullptr, block.get(), 1000, 0, false))
        return -1;
    // Offsets below count from the start of this channel's entry, not of the block.
    unsigned char *entry = block.get() + 4 + IP_CHANNEL_ENTRY * channel;
    PutWord(entry, 0, 1);
    PutWord(entry, 8, 0);
    PutWord(entry, 16, 0);
    PutWord(entry, 56, 1);
    PutText(entry, 92, camera->Adress, sizeof camera->Adress, 64);
    PutWord(entry, 156, camera->Port);
    PutText(entry, 160, camera->UserName, sizeof camera->UserName, 32);
    PutText(entry, 192, camera->PassWord, sizeof camera->PassWord, 32);
    PutWord(entry, 224, 0);
    PutWord(entry, 228, record.param[9]);
    PutWord(entry, 244, 0);
    const bool written = adapter->SetDevConfig(decoder->LoginHandle, CFG_IP_CHANNELS, channel, block.get(), 0, false);
    std::memset(block.get(), 0, IP_CHANNEL_BLOCK); // the camera's password
    if (!written)
        return -1;
    return Answer(record, 1);
}

// True means the request now waits and the caller must return without answering it; false means a
// login state is present and the caller goes on. The login request starts as a copy of the record,
// so it names the same device.
bool CConfigureMdl::ParkBehindLogin(const MdlMessage &record)
{
    CDataManager *dm = CDataManager::GetInstance();
    if (dm->GetLoginState(record.param[MDL_PARAM_DEVICE]) != 0)
        return false;
    MdlMessage login = record;
    login.code = 202;
    login.kind = MDL_KIND_REQUEST;
    // Parked before the login is sent, because this id is how HandleResponse finds the request
    // again.
    login.parkId = ParkRequest(record);
    login.srcModule = MDL_MODULE_CONFIG;
    login.dstModule = MDL_MODULE_LOGIN;
    SendMsg(&login);
    return true;
}

// Runs twice for a request that had to wait: first from HandleRequest, then from HandleResponse
// with the parked record. The handle is tested after the parking step, since a device not logged
// in yet must wait rather than fail.
int CConfigureMdl::HandleLoginFirst(const MdlMessage &record)
{
    DeviceRef device(CDataManager::GetInstance()->GetDevice(record.param[MDL_PARAM_DEVICE]));
    if (!device)
        return -1;
    if (ParkBehindLogin(record))
        return 0;
    CNetSdkInterface *adapter = HubSdkManager()->GetNetSdk(device->DevFac);
    if (!adapter || device->LoginHandle == 0)
        return -1;
    return record.code == 261 ? HandleAction(record, device.get(), adapter)
                              : HandleChannelOptions(record, device.get(), adapter);
}

int CConfigureMdl::HandleChannelOptions(const MdlMessage &record, DEVICE_INFO *device, CNetSdkInterface *adapter)
{
    CDataManager *dm = CDataManager::GetInstance();
    const int channel = record.param[0];
    unsigned char kind[CHANNEL_KIND_SIZE] = {};
    unsigned char flags[CHANNEL_FLAGS_SIZE] = {};
    if (!adapter->GetDevConfig(device->LoginHandle, CFG_CHANNEL_KIND, channel, nullptr, kind, 1000, 0, false))
        return -1;
    if (!adapter->GetDevConfig(device->LoginHandle, CFG_CHANNEL_FLAGS, channel, nullptr, flags, -1, 0, false))
        return -1;
    const bool flagA = Word(kind, 4) == 8 && Word(kind, 8) != 10;
    const bool flagB = flags[136] != 0;
    DecodeInfoBlock info;
    // Without stored information a zeroed block for this device and channel is begun; otherwise
    // the other stored values are kept and just one byte changes.
    if (dm->GetPaneRestoreInfo(int(device->ID), channel, &info) != 0) {
        std::memset(&info, 0, sizeof info);
        info.nDeviceId = int(device->ID);
        info.nChannel = channel;
    }
    // Both conditions must hold: words 8 and 3 with a non-zero byte 136 store 1, while words 8 and
    // 10 store 0 whatever that byte is.
    info.byValues[272 - 8] = uint8_t(flagA && flagB);
    dm->SetPaneRestoreInfo(int(device->ID), channel, info);
    return Answer(record, 0);
}

// Uses a login of its own, made from the data in text2 and ended here, so neither a stored device
// nor its login handle is involved.
int CConfigureMdl::HandleChangeNetwork(const MdlMessage &record)
{
    const LoginInfoView info(record.text2);
    CNetSdkInterface *adapter = HubSdkManager()->GetNetSdk(info.Factory());
    if (!adapter)
        return -1;
    DevInfo devInfo;
    std::memset(&devInfo, 0, sizeof devInfo);
    const int handle = adapter->LoginDevice(info.Address().constData(), info.Port(), info.User().constData(),
                                            info.Password().constData(), &devInfo, 0);
    if (handle <= 0)
        return -1;
    VG_NET_CONFIGURE config;
    std::memcpy(&config, record.text1, sizeof config);
    // The outcome is kept until after the logout, so a failed write does not leave the session
    // open.
    const bool written = adapter->SetDevConfig(handle, CFG_NETWORK, -1, &config, 1, false);
    adapter->Logout(handle);
    if (!written)
        return -1;
    return Answer(record, 0);
}

int CConfigureMdl::HandleNetworkOverLan(const MdlMessage &record)
{
    // No login is made on this path; the block serves only to choose the adapter by its factory
    // code.
    const LoginInfoView info(record.text2);
    CNetSdkInterface *adapter = HubSdkManager()->GetNetSdk(info.Factory());
    if (!adapter)
        return -1;
    VG_CONFIG_NET_COMMON block;
    std::memcpy(&block, record.text1, sizeof block);
    // Only 1 is the device's success; 0 is also what a missing export reads as.
    if (adapter->SetConfigOverNet(1, -1, &block, int(sizeof block), 10000) != 1)
        return -1;
    return Answer(record, 0);
}

// A notification gets no answer, so a device that is unknown or not logged in is passed over
// silently.
void CConfigureMdl::SyncClock(const MdlMessage &record)
{
    DeviceRef device(CDataManager::GetInstance()->GetDevice(record.param[MDL_PARAM_DEVICE]));
    if (!device || device->LoginHandle == 0)
        return;
    if (CNetSdkInterface *adapter = HubSdkManager()->GetNetSdk(device->DevFac))
        adapter->SynDeviceTime(device->LoginHandle);
}

int CConfigureMdl::HandleNotify(const MdlMessage &record)
{
    if (record.code == 275)
        SyncClock(record);
    else if (record.code == 276)
        StartDeviceSearch();
    return 0;
}

int CConfigureMdl::HandleResponse(const MdlMessage &response, const MdlMessage &request)
{
    // The id was put into the login request by ParkBehindLogin. Taking the record out means a
    // second response with that id finds nothing and returns -1.
    MdlMessage parked;
    if (TakeParkedRequest(request.parkId, &parked) != 0)
        return -1;
    if (response.code != 202)
        return 0;
    // Results 0 and 1 both let the parked request go on; any other fails it, and the answer goes
    // to the sender of the parked request, not of the login.
    if (response.result != 0 && response.result != 1)
        return Answer(parked, -1);
    const int result = HandleLoginFirst(parked);
    // The parked request's first pass already returned 0, so a failure now must be answered here
    // or its sender would hear nothing. A 0 means it was answered or parked again.
    if (result != 0)
        Answer(parked, result);
    return 0;
}

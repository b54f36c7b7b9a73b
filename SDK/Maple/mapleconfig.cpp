// Configuration reads and writes of Maple and Cedar: channel names, talk formats and the network block (41).
#include "sdkdahuaconnect.h"

#include "textconvert.h"

#include <algorithm>
#include <cstring>

namespace {

enum {
    NET_RECORD_SIZE = 1852,
    NET_BLOCK_SIZE = 112,
    SDK_TALK_ENTRIES = 64,          // what the SDK's answer has room for
    CHANNEL_RECORD_SIZE = 340,
};

// The functions below copy to and from fixed byte offsets, so a structure that changed its size
// must stop the build instead of shifting fields silently.
static_assert(sizeof(DhNetRecord) == NET_RECORD_SIZE, "network record");
static_assert(sizeof(VG_NET_CONFIGURE) == NET_BLOCK_SIZE, "network block");
static_assert(sizeof(ChannelNameBlock) == 4224, "channel names");
static_assert(sizeof(TalkFormatList) == 1092, "talk formats");
static_assert(sizeof(DhChannelRecord) == CHANNEL_RECORD_SIZE, "channel record");

// Low byte first and unsigned: the bytes 0x91 0x93 give 0x9391 = 37777, where a signed 16-bit read
// would turn negative.
uint16_t Get16(const unsigned char *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// Keeps the low 16 bits and drops the rest, so 65536 would be stored as 0.
void Put16(unsigned char *p, int32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The copy works at any address, whereas a cast pointer would need an aligned one.
void PutInt(unsigned char *p, int32_t v)
{
    std::memcpy(p, &v, 4);
}

int32_t GetInt(const unsigned char *p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// The caller's buffer must hold the whole block of its command: 4224 bytes for 1, 1092 for 2 and
// 112 for 41. Other commands return false and leave it untouched.
bool SDKDahuaConnect::Kovo_GetDevConfig(int hLogin, int nCommand, int nChannel, void *, void *pOutput, int, int, bool)
{
    if (!pOutput)
        return false;
    switch (nCommand) {
    case 1: return GetChannelNames(hLogin, nChannel, pOutput);
    case 2: return GetTalkFormats(hLogin, pOutput);
    case 41: return GetNetConfig(hLogin, pOutput);
    default: return false;
    }
}

bool SDKDahuaConnect::GetChannelNames(int hLogin, int nChannel, void *pOutput)
{
    // The vector starts zeroed, so channels the SDK does not fill come out with an empty name. The
    // loop below reads one record for each of the KOVO_NAME_CHANNELS entries, so
    // DH_CHANNEL_RECORDS must not be smaller.
    std::vector<unsigned char> records(DH_CHANNEL_RECORDS * CHANNEL_RECORD_SIZE);
    int returned = 0;
    if (!m_sdk.GetConfig(hLogin, DH_CONFIG_DEVICE, nChannel, records.data(), uint32_t(records.size()), &returned,
                         1000))
        return false;
    ChannelNameBlock *block = static_cast<ChannelNameBlock *>(pOutput);
    std::memset(block, 0, sizeof *block);
    for (int i = 0; i < KOVO_NAME_CHANNELS; ++i) {
        ChannelNameEntry &entry = block->entries[i];
        entry.nChannel = i;
        // The record's text may fill it to the end: it is copied out and ended first.
        char name[CHANNEL_RECORD_SIZE - 4 + 1] = {};
        // The text starts 4 bytes into the record: for channel 2 that is 2 * 340 + 4 = 684, and
        // 336 bytes are taken.
        std::memcpy(name, records.data() + size_t(i) * CHANNEL_RECORD_SIZE + 4, CHANNEL_RECORD_SIZE - 4);
        // At most 127 bytes of whole UTF-8 characters and the ending zero fit the slot.
        AnsiToUtf8(name, entry.szName, int(sizeof entry.szName));
        entry.szName[sizeof entry.szName - 1] = 0;
    }
    return true;
}

// The answer is read into a local structure and converted field by field, because the two layouts
// differ. If the query fails, the caller's list is left as it was.
bool SDKDahuaConnect::GetTalkFormats(int hLogin, void *pOutput)
{
    DhTalkFormats formats;
    std::memset(&formats, 0, sizeof formats);
    int returned = 0;
    if (!m_sdk.QueryState(hLogin, DH_STATE_TALK_FORMATS, reinterpret_cast<char *>(&formats), int(sizeof formats),
                          &returned, 1000))
        return false;
    TalkFormatList *list = static_cast<TalkFormatList *>(pOutput);
    std::memset(list, 0, sizeof *list);
    // The count is the device's: only the entries the answer holds are read, and the count written says so.
    const int count = std::max(0, std::min({formats.count, int(SDK_TALK_ENTRIES), int(KOVO_TALK_MAX_FORMATS)}));
    // A negative count becomes 0, and a count above either table's size is cut to the smaller of
    // the two.
    list->nCount = count;
    for (int i = 0; i < count; ++i) {
        list->formats[i].nEncodeType = formats.entries[i].encodeType;
        list->formats[i].nBitsPerSample = formats.entries[i].bits;
        list->formats[i].nSampleRate = formats.entries[i].sampleRate;
    }
    return true;
}

// Picks the fields of the interface's block out of the SDK's larger record by byte offset.
// SetNetConfig uses the same offsets in the other direction, so the two must be changed together.
bool SDKDahuaConnect::GetNetConfig(int hLogin, void *pOutput)
{
    unsigned char record[NET_RECORD_SIZE] = {};
    int returned = 0;
    const bool ok = m_sdk.GetConfig(hLogin, DH_CONFIG_NET, 0, record, NET_RECORD_SIZE, &returned, 2000) != 0;
    unsigned char *block = static_cast<unsigned char *>(pOutput);
    // The offsets hold just for a record of exactly 1852 bytes. With a failed call or another
    // length the block is zeroed, and the result still tells whether the call itself succeeded.
    if (!ok || returned != NET_RECORD_SIZE) {
        std::memset(block, 0, NET_BLOCK_SIZE);
        return ok;
    }
    std::memcpy(block + 0, record + 32, 16);     // address
    std::memcpy(block + 20, record + 48, 16);    // mask
    std::memcpy(block + 40, record + 64, 16);    // gateway
    std::memcpy(block + 60, record + 84, 32);    // MAC
    // The record keeps ports in 16 bits and the block in 32, so they are widened here and narrowed
    // again by Put16 when set.
    PutInt(block + 92, Get16(record + 22));      // TCP port
    PutInt(block + 100, Get16(record + 24));     // second port
    PutInt(block + 104, 1);
    // Bytes 108 and 109 are the flags that SetNetConfig reads for Maple; they are reported as 0.
    // For Cedar these four bytes stay as the caller had them.
    if (m_variant == Maple)
        std::memset(block + 108, 0, 4);
    return true;
}

bool SDKDahuaConnect::Kovo_SetDevConfig(int hLogin, int nCommand, int, void *pBuffer, int nMode, bool)
{
    if (nCommand != 41 || !pBuffer)
        return false;
    return SetNetConfig(hLogin, static_cast<const unsigned char *>(pBuffer), nMode);
}

// Reads the device's record, changes the fields the block covers and writes the whole record back,
// so the settings the block does not know keep their values. Without a complete record to start
// from, nothing is written.
bool SDKDahuaConnect::SetNetConfig(int hLogin, const unsigned char *block, int nMode)
{
    unsigned char record[NET_RECORD_SIZE] = {};
    int returned = 0;
    const bool ok = m_sdk.GetConfig(hLogin, DH_CONFIG_NET, 0, record, NET_RECORD_SIZE, &returned, 2000) != 0;
    if (!ok || returned != NET_RECORD_SIZE)
        return ok;
    const int32_t port = GetInt(block + 92);
    // Mode 1 with a port changes just the address and the TCP port. Any other mode, and mode 1
    // with port 0, takes over the mask, gateway, MAC and second port as well.
    if (nMode == 1 && port != 0) {
        std::memcpy(record + 32, block + 0, 16);
        Put16(record + 22, port);
    } else {
        std::memcpy(record + 32, block + 0, 16);
        std::memcpy(record + 48, block + 20, 16);
        std::memcpy(record + 64, block + 40, 16);
        std::memcpy(record + 84, block + 60, 32);
        Put16(record + 22, port);
        Put16(record + 24, GetInt(block + 100));
        // A flag of 1 sets its byte in the record to 7: block byte 108 goes to 82, and 109 to 82 +
        // 92 = 174. Any other value leaves the device's setting alone.
        if (m_variant == Maple)
            for (int i = 0; i < 2; ++i)
                if (block[108 + i] == 1)
                    record[82 + 92 * i] = 7;
    }
    return m_sdk.SetConfig(hLogin, DH_CONFIG_NET, 0, record, NET_RECORD_SIZE, 1000) != 0;
}

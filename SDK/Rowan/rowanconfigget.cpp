// Configuration reads of Rowan: interface commands to Wirecore gets, with the
// conversions of texts (code page to UTF-8), addresses, masks and fields.
#include "rowanadapter.h"

#include "ipv4text.h"
#include "rowanconfigblocks.h"
#include "textconvert.h"

#include <cstdio>
#include <vector>

using rowancfg::ReadInt;
using rowancfg::WriteInt;

namespace {

const int kChannels = 32;

// Tells a request for one channel from a request for all: any number outside 0 to entries - 1
// counts as all, and most callers then pass -1 to Wirecore.
bool IsOneChannel(int channel, int entries = kChannels)
{
    return channel >= 0 && channel < entries;
}

// A code-page text of a fixed-width field, converted to UTF-8 into out
// (width bytes at most, whole characters, terminated).
void FieldToUtf8(const uint8_t *field, int fieldWidth, char *out, int width)
{
    // The extra zero byte ends the text even when the field is filled to its last byte.
    std::vector<char> text(size_t(fieldWidth) + 1, '\0');
    memcpy(text.data(), field, size_t(fieldWidth));
    AnsiToUtf8(text.data(), out, width);
}

// Converts a text field of a block in place.
void FieldInPlace(uint8_t *field, int width)
{
    // The text is copied out first because the conversion writes over the very bytes it would be
    // reading.
    std::vector<char> text(size_t(width) + 1, '\0');
    memcpy(text.data(), field, size_t(width));
    AnsiToUtf8(text.data(), reinterpret_cast<char *>(field), width);
}

// Indexed by deviceKind, so the order is fixed and the range check in command 31 must follow any
// change of length.
const char *const kKindTexts[] = {"DVR", "NVR", "IPC", "HVR", "IVR", "MVR"};

// Remote-configuration commands 111 to 129: Wirecore command and block size.
struct PlainCommand {
    int command;
    int wirecore;
    int size;
};
const PlainCommand kPlain[] = {
    {111, 36, 516},  {112, 15, 324},  {113, 38, 1680}, {114, 39, 524},  {115, 57, 1720}, {116, 65, 16},
    {117, 60, 208},  {118, 59, 268},  {119, 66, 284},  {120, 67, 1404}, {121, 41, 216},  {122, 42, 212},
    {123, 40, 208},  {124, 73, 412},  {125, 44, 472},  {126, 69, 1380}, {127, 74, 68},   {128, 81, 60},
    {129, 82, 64},
};

} // namespace

const RowanAdapter::PlainConfig *RowanAdapter::FindPlainConfig(int nCommand)
{
    // The cast below also needs both structs to have their members in the same order; the assert
    // compares no more than the sizes.
    static_assert(sizeof(PlainCommand) == sizeof(PlainConfig), "same table form");
    for (const PlainCommand &p : kPlain)
        if (p.command == nCommand)
            return reinterpret_cast<const PlainConfig *>(&p);
    return nullptr;
}

// The buffer is sized and zeroed before the call, so callers may read up to nSize even after a
// short answer and find zeros there. The received length is dropped. A missing getConfig gives 0,
// which callers treat like any other failure by testing for <= 0.
int RowanAdapter::WcGet(int hLogin, int nCommand, int nChannel, std::vector<uint8_t> &buffer, int nSize, int nWaitMs)
{
    buffer.assign(size_t(nSize), 0);
    int length = 0;
    if (!m_wc.getConfig)
        return 0;
    return m_wc.getConfig(hLogin, nCommand, nChannel, buffer.data(), nSize, &length, nWaitMs);
}

// Looks the layout up per login and asks the device just when bLearn is set and nothing is stored.
// A failed get is not stored, so the next learning call tries again.
int RowanAdapter::FirmwareLayout(int hLogin, bool bLearn)
{
    {
        // The lock covers the lookup and, further down, the store, but not the device call between
        // them, which may take up to its 1000 ms wait and would hold up other logins. Two threads
        // may therefore both ask; the later store wins.
        std::lock_guard<std::mutex> lock(m_layoutLock);
        const auto it = m_layouts.find(hLogin);
        if (it != m_layouts.end() || !bLearn)
            return it != m_layouts.end() ? it->second : LAYOUT_UNKNOWN;
    }
    std::vector<uint8_t> info;
    if (WcGet(hLogin, 17, 0, info, int(sizeof(WirecoreDeviceInfo)), 1000) <= 0)
        return LAYOUT_UNKNOWN;
    const WirecoreDeviceInfo *device = reinterpret_cast<const WirecoreDeviceInfo *>(info.data());
    // strnlen bounds the text for a firmware field that has no terminator.
    const std::string firmware(device->firmware, strnlen(device->firmware, sizeof device->firmware));
    // The comparison goes character by character, not by number: "V2.62.R07" itself compares as 0
    // and is new, while "V2.61.R09" is smaller at its fifth character and is old.
    const int layout = firmware.compare("V2.62.R07") >= 0 ? LAYOUT_NEW : LAYOUT_OLD;
    std::lock_guard<std::mutex> lock(m_layoutLock);
    m_layouts[hLogin] = layout;
    return layout;
}

// Tries three routes in turn: the raw pass-through, the table of plain block copies, then the
// switch with its conversions. An unknown command returns false and leaves pOutput alone. The
// caller's buffer must have room for the command's whole block even when one channel is asked for,
// because in the per-channel commands that channel's entry is written at its own index, not at the
// front.
bool RowanAdapter::Kovo_GetDevConfig(int hLogin, int nCommand, int nChannel, void *pInput, void *pOutput,
                                     int nWaitMs, int nSubType, bool bRaw)
{
    if (!m_wc.IsUsable() || !pOutput)
        return false;
    // A wait of 0 means 2000 ms. Several commands use a fixed wait and ignore this value.
    const int wait = nWaitMs == 0 ? 2000 : nWaitMs;
    uint8_t *out = static_cast<uint8_t *>(pOutput);
    std::vector<uint8_t> b;
    // In raw mode nCommand is already a Wirecore number, and the answer goes straight into the
    // caller's buffer with no conversion.
    if (bRaw) {
        int length = 0;
        return m_wc.getConfig(hLogin, nCommand, nChannel, pOutput, 0, &length, wait) > 0;
    }
    if (const PlainConfig *plain = FindPlainConfig(nCommand)) {
        if (WcGet(hLogin, plain->wirecore, -1, b, plain->size, 1000) <= 0)
            return false;
        // The full table size is copied whatever length came back; command 116, for example, fills
        // 16 bytes from Wirecore command 65.
        memcpy(out, b.data(), b.size());
        return true;
    }

    switch (nCommand) {
    case 1: {
        if (WcGet(hLogin, 31, nChannel, b, 2048, 1000) <= 0)
            return false;
        ChannelNameBlock *names = static_cast<ChannelNameBlock *>(pOutput);
        // The 2048 bytes hold 32 names of 64 bytes, so KOVO_NAME_CHANNELS must not exceed 32. Name
        // 5 starts at byte 320.
        for (int i = 0; i < KOVO_NAME_CHANNELS; ++i) {
            names->entries[i].nChannel = i;
            FieldToUtf8(b.data() + i * 64, 64, names->entries[i].szName, int(sizeof names->entries[i].szName));
        }
        return true;
    }
    // Answered without asking the device: one fixed format of 16 bits at 8000 Hz.
    case 2: {
        TalkFormatList *list = static_cast<TalkFormatList *>(pOutput);
        list->nCount = 1;
        list->formats[0].nEncodeType = 2;
        list->formats[0].nBitsPerSample = 16;
        list->formats[0].nSampleRate = 8000;
        return true;
    }
    case 31: {
        if (WcGet(hLogin, 17, 0, b, 396, wait) <= 0)
            return false;
        WirecoreDeviceInfo device;
        memcpy(&device, b.data(), sizeof device);
        // For a kind outside 0 to 5 the first 16 output bytes stay as the caller left them.
        if (device.deviceKind >= 0 && device.deviceKind <= 5) {
            memset(out, 0, 16);
            strcpy(reinterpret_cast<char *>(out), kKindTexts[device.deviceKind]);
        }
        FieldToUtf8(reinterpret_cast<const uint8_t *>(device.text), int(sizeof device.text),
                    reinterpret_cast<char *>(out + 16), 256);
        FieldToUtf8(reinterpret_cast<const uint8_t *>(device.firmware), int(sizeof device.firmware),
                    reinterpret_cast<char *>(out + 272), 256);
        const WirecoreTime &t = device.time;
        char text[32];
        snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute,
                 t.second);
        // The text field fills bytes 528 to 559, right up to the integers that start at 560.
        memcpy(out + 528, text, sizeof text);
        WriteInt(out, 560, device.alarmInputs);
        WriteInt(out, 564, device.alarmOutputs);
        WriteInt(out, 568, device.analogChannels);
        WriteInt(out, 572, device.ipChannels);
        return true;
    }
    case 32: {
        if (!pInput || !m_wc.getList)
            return false;
        // The list is built and converted in b, so a failed call leaves the caller's block
        // untouched.
        b.assign(KOVO_CFG_SIZE_LIST, 0);
        const int result = m_wc.getList(hLogin, pInput, b.data(), KOVO_CFG_SIZE_LIST, wait);
        if (result > 0) {
            // All 128 entries are converted without looking at a count; entries the call did not
            // fill are still zero from the assign.
            for (int i = 0; i < 128; ++i) {
                uint8_t *entry = b.data() + 4 + i * 160;
                FieldInPlace(entry, 24);
                FieldInPlace(entry + 24, 32);
                FieldInPlace(entry + 56, 68);
            }
            memcpy(out, b.data(), b.size());
        }
        return result > 0;
    }
    case 41: {
        if (WcGet(hLogin, 20, -1, b, 144, wait) <= 0)
            return false;
        std::vector<uint8_t> general, switches;
        const bool haveGeneral = WcGet(hLogin, 9, -1, general, 252, 1000) > 0;
        bool haveSwitches = false;
        // The third get is made just when the integer at 64 of the general block is nonzero. If it
        // is skipped or fails, the command still succeeds and bySwitch stays 0 from the memset.
        if (haveGeneral && ReadInt(general.data(), 64) != 0)
            haveSwitches = WcGet(hLogin, 37, -1, switches, 144, wait) > 0;
        VG_NET_CONFIGURE config;
        memset(&config, 0, sizeof config);
        Ipv4ToDotted(b.data() + 64, config.szIp, int(sizeof config.szIp));
        Ipv4ToDotted(b.data() + 68, config.szMask, int(sizeof config.szMask));
        Ipv4ToDotted(b.data() + 72, config.szGateway, int(sizeof config.szGateway));
        memcpy(config.szMac, b.data() + 109, sizeof config.szMac);
        config.nPort = ReadInt(b.data(), 80);
        config.nPort2 = ReadInt(b.data(), 76);
        config.nNetValue = ReadInt(b.data(), 88);
        config.nValid = 1;
        for (int i = 0; i < 4 && haveSwitches; ++i)
            config.bySwitch[i] = ReadInt(switches.data(), i * 36) != 0 ? 1 : 0;
        memcpy(out, &config, sizeof config);
        return true;
    }
    case 42: {
        std::vector<uint8_t> names;
        // Two gets share the wait, half each. Both fetch all 32 channels even for a single one,
        // which is why the device offsets below use c in either case.
        if (WcGet(hLogin, 30, -1, b, 11136, wait / 2) <= 0 || WcGet(hLogin, 31, -1, names, 2048, wait / 2) <= 0)
            return false;
        const bool one = IsOneChannel(nChannel);
        for (int c = one ? nChannel : 0; c < (one ? nChannel + 1 : kChannels); ++c) {
            uint8_t *entry = out + 8 + 168 * c;
            const uint8_t *device = b.data() + 348 * c;
            // The channel number inside the entry, like the one at out + 4, is written for a
            // single channel only; a request for all leaves both to the caller.
            if (one)
                WriteInt(entry, 0, c);
            FieldToUtf8(names.data() + 64 * c, 64, reinterpret_cast<char *>(entry + 4), 32);
            memcpy(entry + 132, device + 232, 16);
            memcpy(entry + 148, device + 260, 16);
            entry[164] = device[249];
            entry[165] = device[277];
        }
        if (one)
            WriteInt(out, 4, nChannel);
        return true;
    }
    case 43:
    case 44: {
        const bool one = IsOneChannel(nChannel);
        if (WcGet(hLogin, nCommand == 43 ? 21 : 83, one ? nChannel : -1, b, one ? 60 : 1920, 2000) <= 0)
            return false;
        WriteInt(out, 0, one ? nChannel : -1);
        WriteInt(out, 4, kChannels);
        for (int c = one ? nChannel : 0; c < (one ? nChannel + 1 : kChannels); ++c) {
            uint8_t *entry = out + 8 + 284 * c;
            // A single-channel answer holds just that entry, at offset 0, while the output entry
            // keeps its place in the array: channel 3 is read from 0 and written at 8 + 3 x 284 =
            // 860.
            const uint8_t *device = b.data() + (one ? 0 : 60 * c);
            WriteInt(entry, 0, c);
            memcpy(entry + 4, device, 32);
            WriteInt(entry, 260, ReadInt(device, 44));
            WriteInt(entry, 264, ReadInt(device, 48));
            WriteInt(entry, 268, ReadInt(device, 52));
            WriteInt(entry, 272, ReadInt(device, 56));
            WriteInt(entry, 276, ReadInt(device, 32));
            WriteInt(entry, 280, ReadInt(device, 40));
        }
        return true;
    }
    case 45:
    case 46:
        // The block is handed over, but the command reports false: the
        // dialogs that ask for it expect that.
        if (WcGet(hLogin, nCommand == 45 ? 11 : 84, 0, b, 3204, 2000) > 0)
            memcpy(out, b.data(), b.size());
        return false;
    case 47:
        if (WcGet(hLogin, 18, 0, b, 192, 1000) <= 0)
            return false;
        memcpy(out, b.data(), b.size());
        return true;
    case 48:
        if (WcGet(hLogin, 9, -1, b, 252, 1000) <= 0)
            return false;
        memcpy(out, b.data() + 60, 128);
        return true;
    case 49: {
        const bool one = IsOneChannel(nChannel);
        std::vector<uint8_t> info;
        // All channels take 32 x 2296 = 73472 bytes. The second get supplies the device clock,
        // which is copied into each converted entry; without it the command fails.
        if (WcGet(hLogin, 79, one ? nChannel : -1, b, one ? rowancfg::IPCHAN_DEVICE_ENTRY : 73472, 1000) <= 0 ||
            WcGet(hLogin, 17, 0, info, 396, wait) <= 0)
            return false;
        IpChannelBlock *block = static_cast<IpChannelBlock *>(pOutput);
        block->nTotalSize = rowancfg::IPCHAN_TOTAL;
        for (int c = one ? nChannel : 0; c < (one ? nChannel + 1 : kChannels); ++c)
            rowancfg::IpChannelFromDevice(b.data() + (one ? 0 : rowancfg::IPCHAN_DEVICE_ENTRY * c), info.data() + 192,
                                          &block->channels[c]);
        return true;
    }
    case 50: {
        // The result is not used here. The call stores the layout for this login, so later calls
        // with bLearn false can find it.
        FirmwareLayout(hLogin, true);
        const bool one = IsOneChannel(nChannel);
        if (WcGet(hLogin, 19, one ? nChannel : -1, b, one ? 396 : 12672, wait) <= 0)
            return false;
        memcpy(out + (one ? 396 * nChannel : 0), b.data(), b.size());
        return true;
    }
    case 52:
        // As 45: the block without a true.
        if (!m_wc.getBlock)
            return false;
        b.assign(WIRECORE_GET_BLOCK_SIZE, 0);
        if (m_wc.getBlock(hLogin, 1, b.data(), 15000) > 0)
            memcpy(out, b.data(), b.size());
        return false;
    case 61:
    case 62: {
        // nSubType matters to command 62 alone, where a value outside 0 to 2 gives null.
        const rowancfg::ScheduleKind *kind =
            nCommand == 61 ? &rowancfg::Schedule61() : rowancfg::Schedule62(nSubType);
        if (!kind)
            return false;
        const bool one = IsOneChannel(nChannel);
        if (WcGet(hLogin, kind->wirecoreCommand, one ? nChannel : -1, b,
                  kind->deviceEntrySize * (one ? 1 : kChannels), wait) <= 0)
            return false;
        WriteInt(out, 0, one ? nChannel : -1);
        if (nCommand == 61)
            WriteInt(out, 4, kChannels);
        else
            WriteInt(out, 8, kind->arrayIndex);
        // Channel 3 of command 62, sub-type 2, goes to 94480 + 3 x 2952 = 103336; channel 3 of
        // command 61 goes to 8 + 3 x 1340 = 4028.
        for (int c = one ? nChannel : 0; c < (one ? nChannel + 1 : kChannels); ++c)
            rowancfg::ScheduleToEntry(*kind, b.data() + (one ? 0 : kind->deviceEntrySize * c), c,
                                      out + kind->arrayOffset + kind->entrySize * c);
        return true;
    }
    case 101: {
        // This command has 64 entries, so channel 40 is still a single channel here, written at 40
        // x 1360 = 54400.
        const bool one = IsOneChannel(nChannel, 64);
        if (WcGet(hLogin, 23, one ? nChannel : -1, b, one ? 1360 : 87040, 3000) <= 0)
            return false;
        memcpy(out + (one ? 1360 * nChannel : 0), b.data(), b.size());
        return true;
    }
    case 110:
        // nChannel selects the content here: 0 gives 16 flag bytes, 2 gives a block, and anything
        // else fails.
        if (nChannel == 0) {
            std::vector<uint8_t> general;
            uint8_t flags[16] = {};
            // These three flags do not depend on the device. The others are added as the two gets
            // below succeed, and the command returns true even if both fail.
            flags[1] = flags[4] = flags[8] = 1;
            if (WcGet(hLogin, 17, 0, b, 396, 2000) > 0) {
                WirecoreDeviceInfo device;
                memcpy(&device, b.data(), sizeof device);
                flags[0] = 1;
                if (device.deviceKind != WIRECORE_KIND_NVR)
                    flags[2] = flags[3] = 1;
                if (device.alarmInputs != 0)
                    flags[7] = 1;
                if ((device.deviceKind == WIRECORE_KIND_NVR || device.deviceKind == WIRECORE_KIND_HVR) &&
                    device.ipChannels > 0)
                    flags[9] = 1;
            }
            if (WcGet(hLogin, 9, -1, general, 252, 1000) > 0 && ReadInt(general.data(), 8) != 0)
                flags[6] = 1;
            memcpy(out, flags, sizeof flags);
            return true;
        }
        if (nChannel == 2) {
            // Cleared before the get, so on failure the caller's block is zeroed, not left as it
            // was.
            memset(out, 0, KOVO_CFG_SIZE_BLOCK_110);
            if (WcGet(hLogin, 10, -1, b, 3028, 1000) <= 0)
                return false;
            memcpy(out, b.data(), b.size());
            return true;
        }
        return false;
    case 130: {
        if (WcGet(hLogin, 1, -1, b, KOVO_CFG_SIZE_130, 1000) <= 0)
            return false;
        // The count comes from the device and is held to 0 to 50, the number of entries that fit:
        // 4104 + 50 x 4164 = 212304, where the second count is stored.
        const int small = std::max(0, std::min(ReadInt(b.data(), 4100), 50));
        for (int i = 0; i < small; ++i) {
            uint8_t *entry = b.data() + 4104 + 4164 * i;
            FieldInPlace(entry + 4, 32);
            FieldInPlace(entry + 36, 32);
        }
        const int large = std::max(0, std::min(ReadInt(b.data(), 212304), 60));
        for (int i = 0; i < large; ++i) {
            uint8_t *entry = b.data() + 212308 + 4232 * i;
            FieldInPlace(entry + 4100, 32);
            FieldInPlace(entry + 4164, 32);
        }
        memcpy(out, b.data(), b.size());
        return true;
    }
    case 138:
        if (WcGet(hLogin, 34, nChannel, b, 2500, 3000) <= 0)
            return false;
        memcpy(out, b.data(), b.size());
        return true;
    default:
        return false;
    }
}

// Configuration writes of Rowan. Commands that convert read the device's
// current block first and change only the fields the caller's block carries;
// a failed read writes nothing.
#include "rowanadapter.h"

#include "ipv4text.h"
#include "rowanconfigblocks.h"
#include "textconvert.h"

#include <ctime>
#include <vector>

using rowancfg::ReadInt;
using rowancfg::WriteInt;

namespace {

// Turns a numbered configuration command and the caller's block into Wirecore writes.
// Kovo_SetDevConfig sorts the command: device controls and the clock first, then raw blocks, then
// blocks copied by table, and last the commands with a layout of their own. The converting cases
// fetch the device's block into a byte vector, patch fields at fixed offsets and hand that vector
// to WcSet. Where a case handles channels, an index in range means one entry, and another value
// such as -1 usually means the whole array. Success is a Wirecore result above 0.
const int kChannels = 32;

// Decides between one entry and the whole array. With the default, 0 to 31 name a channel, while
// -1 or 32 do not; command 101 passes 64 because its array is longer.
bool IsOneChannel(int channel, int entries = kChannels)
{
    return channel >= 0 && channel < entries;
}

// A dotted text of a fixed-width field to the 4-byte form.
void DottedField(const uint8_t *field, int width, uint8_t *to)
{
    // The extra zero byte ends the text even when the field is filled to its full width without a
    // terminator.
    std::vector<char> text(size_t(width) + 1, '\0');
    memcpy(text.data(), field, size_t(width));
    const unsigned int ip = DottedToIpv4(text.data());
    // The low byte goes first whatever the byte order of the host: a value of 0x04030201 is stored
    // as 01 02 03 04.
    for (int i = 0; i < 4; ++i)
        to[i] = uint8_t(ip >> (8 * i));
}

// A UTF-8 text field to the code page, cut to width bytes, in place.
void FieldToAnsi(uint8_t *field, int width)
{
    std::vector<char> text(size_t(width) + 1, '\0');
    memcpy(text.data(), field, size_t(width));
    // The conversion goes through a second buffer because the code page text may differ in length
    // from the UTF-8 text; the zero fill clears what is left of the old text in the field.
    std::vector<char> converted(size_t(width) + 2, '\0');
    Utf8ToAnsi(text.data(), converted.data(), width + 1);
    memcpy(field, converted.data(), size_t(width));
    // The last byte is given up for the terminator, so a 32-byte field keeps at most 31 bytes of
    // text.
    field[width - 1] = '\0';
}

// Remote-configuration blocks written as they are: 131 to 137.
struct EntryCommand {
    // The size is both what is copied from the caller's block and what is sent, so the caller must
    // supply at least that many bytes. The text offsets count from the start of the block, and
    // each text is 32 bytes wide: for 134 they cover bytes 4 to 35 and 36 to 67.
    int command;
    int wirecore;
    int size;
    int text1, text2;   // UTF-8 texts converted to the code page; -1 none
};
const EntryCommand kEntries[] = {
    {131, 2, 4232, 4100, 4164}, {132, 3, 4264, -1, -1}, {133, 4, 4232, 4100, 4164},
    {134, 5, 4164, 4, 36},      {135, 6, 4196, -1, -1}, {136, 7, 4164, 4, 36},
    {137, 8, 96, -1, -1},
};

} // namespace

// A missing setConfig gives 0, which a caller's test for more than 0 takes as a failed write.
int RowanAdapter::WcSet(int hLogin, int nCommand, int nChannel, const std::vector<uint8_t> &buffer, int nWaitMs)
{
    if (!m_wc.setConfig)
        return 0;
    return m_wc.setConfig(hLogin, nCommand, nChannel, buffer.data(), int(buffer.size()), nWaitMs);
}

// The order of the checks matters. Commands 32, 140 and 47 are handled before the null test, so
// they may come without a block. Raw blocks leave before the tables are searched, so 112 and 120
// can be sent raw although they are refused further down. A command found nowhere returns false.
bool RowanAdapter::Kovo_SetDevConfig(int hLogin, int nCommand, int nChannel, void *pBuffer, int nMode, bool bRaw)
{
    if (!m_wc.IsUsable())
        return false;
    const uint8_t *in = static_cast<const uint8_t *>(pBuffer);
    std::vector<uint8_t> b;
    // Commands that ignore the caller's block.
    if (nCommand == 32 || nCommand == 140 || nCommand == 47) {
        if (nCommand == 32)
            return m_wc.deviceControl && m_wc.deviceControl(hLogin, 1, 2000) > 0;
        if (nCommand == 140)
            return m_wc.deviceControl && m_wc.deviceControl(hLogin, 0, 5000) > 0;
        // The clock is the front part of a 192-byte block; reading it first keeps the remaining
        // bytes as the device has them.
        if (WcGet(hLogin, 18, 0, b, 192, 1000) <= 0)
            return false;
        const time_t now = time(nullptr);
        struct tm local = {};
        localtime_r(&now, &local);
        // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. A negative
        // tm_isdst, meaning unknown, is sent as 0.
        const WirecoreTime t = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
                                local.tm_hour, local.tm_min, local.tm_sec, local.tm_isdst > 0 ? 1 : 0};
        memcpy(b.data(), &t, sizeof t);
        return WcSet(hLogin, 18, 0, b, 2000) > 0;
    }
    if (!in)
        return false;
    // A raw block goes out unconverted and with a length of 0, so its size is not told to
    // Wirecore.
    if (bRaw)
        return m_wc.setConfig(hLogin, nCommand, nChannel, in, 0, 2000) > 0;
    if (const PlainConfig *plain = FindPlainConfig(nCommand)) {
        if (nCommand == 112 || nCommand == 120)
            return false;
        // The size comes from the table, not from the caller, whose block must be at least that
        // long. The channel argument plays no part, since the write uses -1.
        b.assign(in, in + plain->size);
        return WcSet(hLogin, plain->wirecore, -1, b, 2000) > 0;
    }
    for (const EntryCommand &e : kEntries) {
        if (e.command != nCommand)
            continue;
        b.assign(in, in + e.size);
        if (e.text1 >= 0) {
            FieldToAnsi(b.data() + e.text1, 32);
            FieldToAnsi(b.data() + e.text2, 32);
        }
        return WcSet(hLogin, e.wirecore, -1, b, 2000) > 0;
    }

    switch (nCommand) {
    case 41: {
        if (WcGet(hLogin, 20, -1, b, 144, -1) <= 0)
            return false;
        // Three 20-byte texts become three neighbouring 4-byte addresses at 64, 68 and 72.
        DottedField(in + 0, 20, b.data() + 64);
        DottedField(in + 20, 20, b.data() + 68);
        DottedField(in + 40, 20, b.data() + 72);
        WriteInt(b.data(), 80, ReadInt(in, 92));
        // Mode 0 carries more fields than the other modes; for those, the device's own values at
        // 76, 88 and 109 are written back unchanged.
        if (nMode == 0) {
            memcpy(b.data() + 109, in + 60, 32);
            WriteInt(b.data(), 88, ReadInt(in, 100));
            WriteInt(b.data(), 76, ReadInt(in, 96));
        }
        // Whether the device took the network block is the command's result.
        const bool taken = WcSet(hLogin, 20, nChannel, b, 1000) > 0;
        if (nMode == 0) {
            std::vector<uint8_t> switches;
            if (WcGet(hLogin, 37, -1, switches, 144, -1) > 0) {
                // The 144 bytes are four entries of 36, and the first int of each takes one byte
                // of the caller's block, 108 to 111. A failure here does not change the result.
                for (int i = 0; i < 4; ++i)
                    WriteInt(switches.data(), i * 36, in[108 + i]);
                WcSet(hLogin, 37, -1, switches, 1000);
            }
        }
        return taken;
    }
    case 42: {
        std::vector<uint8_t> names;
        // Both blocks are read before either is written, so a failed read of the names cannot
        // leave the device half changed. 11136 bytes are 32 entries of 348, and 2048 are 32 names
        // of 64.
        if (WcGet(hLogin, 30, -1, b, 11136, 1000) <= 0 || WcGet(hLogin, 31, -1, names, 2048, 1000) <= 0)
            return false;
        if (IsOneChannel(nChannel)) {
            // The caller's entries follow an 8-byte header: channel 2 starts at 8 + 336 = 344, and
            // its device entry at 696.
            const uint8_t *entry = in + 8 + 168 * nChannel;
            uint8_t *device = b.data() + 348 * nChannel;
            memcpy(device + 232, entry + 132, 16);
            memcpy(device + 260, entry + 148, 16);
            device[249] = entry[164];
            device[277] = entry[165];
            const char *name = reinterpret_cast<const char *>(entry + 4);
            const size_t length = strnlen(name, 128);
            // The name has the last 68 bytes of the entry. Clearing them first and copying at most
            // 67 keeps it terminated and leaves no tail of a longer old name.
            memset(device + 280, 0, 348 - 280);
            memcpy(device + 280, name, std::min<size_t>(length, 348 - 280 - 1));
            std::u16string wide;
            const std::string utf8(name, length);
            // A name that is not UTF-8 leaves the device's name as it was.
            if (Utf8ToWide(utf8.c_str(), wide)) {
                const std::string local = WideToCp936(wide);
                uint8_t *slot = names.data() + 64 * nChannel;
                memset(slot, 0, 64);
                memcpy(slot, local.data(), std::min<size_t>(local.size(), 63));
            }
            WcSet(hLogin, 30, -1, b, 2000);
        }
        // The result is that of the names alone. Without a single channel, the names go back just
        // as they were read.
        return WcSet(hLogin, 31, -1, names, 1000) > 0;
    }
    case 43:
    case 44: {
        const bool one = IsOneChannel(nChannel);
        const int command = nCommand == 43 ? 21 : 83;
        if (WcGet(hLogin, command, one ? nChannel : -1, b, one ? 60 : 1920, 2000) <= 0)
            return false;
        // A single-channel read returns one 60-byte entry, so the device offset is 0, while the
        // caller's block holds the full array and is still indexed by channel.
        for (int c = one ? nChannel : 0; c < (one ? nChannel + 1 : kChannels); ++c) {
            const uint8_t *entry = in + 8 + 284 * c;
            uint8_t *device = b.data() + (one ? 0 : 60 * c);
            memcpy(device, entry + 4, 32);
            WriteInt(device, 32, ReadInt(entry, 276));
            WriteInt(device, 40, ReadInt(entry, 280));
        }
        return WcSet(hLogin, command, one ? nChannel : -1, b, 2000) > 0;
    }
    case 49: {
        const bool one = IsOneChannel(nChannel);
        // 73472 bytes are 32 entries of 2296; the loop below steps by IPCHAN_DEVICE_ENTRY, so the
        // two must change together.
        if (WcGet(hLogin, 79, one ? nChannel : -1, b, one ? rowancfg::IPCHAN_DEVICE_ENTRY : 73472, 1000) <= 0)
            return false;
        const IpChannelBlock *block = static_cast<const IpChannelBlock *>(pBuffer);
        for (int c = one ? nChannel : 0; c < (one ? nChannel + 1 : kChannels); ++c)
            rowancfg::IpChannelToDevice(block->channels[c], one,
                                        b.data() + (one ? 0 : rowancfg::IPCHAN_DEVICE_ENTRY * c));
        return WcSet(hLogin, 79, one ? nChannel : -1, b, 2000) > 0;
    }
    case 50:
        return SetChannelEntries50(hLogin, nChannel, in);
    case 61:
    case 62: {
        // The kind supplies the Wirecore command, the entry sizes and the array offset, so one
        // path serves both commands. For 62 the mode picks the kind, and a mode without one is
        // refused before the device is asked.
        const rowancfg::ScheduleKind *kind = nCommand == 61 ? &rowancfg::Schedule61() : rowancfg::Schedule62(nMode);
        if (!kind)
            return false;
        const bool one = IsOneChannel(nChannel);
        if (WcGet(hLogin, kind->wirecoreCommand, one ? nChannel : -1, b,
                  kind->deviceEntrySize * (one ? 1 : kChannels), 2000) <= 0)
            return false;
        // This changes the caller's own block, which therefore must be writable. It happens before
        // the entries are converted, as in points to the same memory.
        if (nCommand == 61 && !one)
            WriteInt(static_cast<uint8_t *>(pBuffer), 0, -1);
        for (int c = one ? nChannel : 0; c < (one ? nChannel + 1 : kChannels); ++c)
            rowancfg::EntryToSchedule(*kind, in + kind->arrayOffset + kind->entrySize * c,
                                      b.data() + (one ? 0 : kind->deviceEntrySize * c));
        return WcSet(hLogin, kind->wirecoreCommand, one ? nChannel : -1, b, 2000) > 0;
    }
    case 101: {
        // This array has 64 entries of 1360 bytes, 87040 in all. Nothing is read first, so the
        // entries sent replace the device's completely; channel 2 takes bytes 2720 to 4079.
        const bool one = IsOneChannel(nChannel, 64);
        if (one)
            b.assign(in + 1360 * nChannel, in + 1360 * (nChannel + 1));
        else
            b.assign(in, in + 87040);
        return WcSet(hLogin, 23, one ? nChannel : -1, b, 3000) > 0;
    }
    case 139: {
        if (nChannel != -1)
            return false;
        b.assign(in, in + 24);
        const int result = WcSet(hLogin, 29, -1, b, 300000);
        // This result is tested before the sign, because it asks for a device control call, the
        // same one as for command 140, and that call then decides the outcome.
        if (result == WIRECORE_RESULT_NEED_CONTROL)
            return m_wc.deviceControl && m_wc.deviceControl(hLogin, 0, 5000) > 0;
        return result > 0;
    }
    default:
        return false;
    }
}

bool RowanAdapter::SetChannelEntries50(int hLogin, int nChannel, const uint8_t *pEntries)
{
    const int entry = 396;
    std::vector<uint8_t> b;
    // Unknown counts as new: the layout of the firmware in use today.
    const bool old = FirmwareLayout(hLogin, false) == LAYOUT_OLD;
    if (IsOneChannel(nChannel)) {
        if (WcGet(hLogin, 19, nChannel, b, entry, 2000) <= 0)
            return false;
        // The caller's array is indexed by channel even for a single write, so pEntries must point
        // to the start of all entries.
        memcpy(b.data(), pEntries + entry * nChannel, size_t(entry));
        if (WcSet(hLogin, 19, nChannel, b, 2000) <= 0)
            return false;
        // Older firmware takes the entry only once it is read back.
        return !old || WcGet(hLogin, 19, nChannel, b, entry, 2000) > 0;
    }
    if (WcGet(hLogin, 19, -1, b, entry * kChannels, 2000) <= 0)
        return false;
    if (old) {
        memcpy(b.data(), pEntries, b.size());
        return WcSet(hLogin, 19, -1, b, 2000) > 0;
    }
    // Newer firmware takes the entries one channel at a time: each write adds
    // the next channel's entry, and the last carries all of them.
    int result = 0;
    // After the first round the block holds the caller's entry 0 and the device's entries 1 to 31.
    // The block read above is what makes these partly filled writes valid.
    for (int c = 0; c < kChannels; ++c) {
        memcpy(b.data() + entry * c, pEntries + entry * c, size_t(entry));
        result = WcSet(hLogin, 19, -1, b, 2000);
    }
    return result > 0;
}

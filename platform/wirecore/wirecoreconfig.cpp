// Wirecore configuration get/set, get list, get block, LAN search and set over the LAN.
//
// The device keeps each block under the key "wirecore.<command>" and its channel (-1 for device-wide blocks);
// per-channel commands keep one entry per channel, so a get of all channels assembles them and a set of all splits
// them. A block the device never had reads as zeros of the command's size (a fresh device's defaults). Commands 17
// (device information), 18 (clock), 20 (network) and 31 (channel names) are built from what the device reports;
// a set of 20 with another address or port moves the device there (over devsim's LAN service).
#include "wirecoreops.h"

#include <algorithm>
#include <chrono>

#include <cstring>
#include <ctime>
#include <vector>

namespace wirecore {

namespace {

// Default wait, used wherever the caller passes a wait of zero or less.
constexpr int kRequestMs = 5000;

// For a per-channel command, `one` times `entries` is the size of the block with all channels:
// command 21 has 60 bytes a channel, so 60 * 32 = 1920.
struct CommandSize {
    int command;
    int one;     // bytes of the block (of one channel for per-channel commands)
    int entries; // 0 device-wide; else entries of a get/set of all channels (channel -1)
};

// Looked up by command number, so the order of rows is free. GetConfig and SetConfig take both the
// buffer check and the stride between channels from here, so a wrong size shifts every entry after
// the first.
const CommandSize kSizes[] = {
    {1, 466228, 0}, {2, 4232, 0}, {3, 4264, 0}, {4, 4232, 0}, {5, 4164, 0}, {6, 4196, 0}, {7, 4164, 0},
    {8, 96, 0}, {9, 252, 0}, {10, 3028, 0}, {11, 3204, 0}, {84, 3204, 0}, {15, 324, 0}, {17, 396, 0},
    {18, 192, 0}, {19, 396, 32}, {20, 144, 0}, {21, 60, 32}, {83, 60, 32}, {23, 1360, 64}, {24, 1688, 32},
    {25, 1560, 32}, {26, 1556, 32}, {27, 1560, 32}, {29, 24, 0}, {30, 348, 32}, {31, 2048, 0}, {34, 2500, 0},
    {36, 516, 0}, {37, 144, 0}, {38, 1680, 0}, {39, 524, 0}, {40, 208, 0}, {41, 216, 0}, {42, 212, 0},
    {44, 472, 0}, {45, 32, 0}, {57, 1720, 0}, {59, 268, 0}, {60, 208, 0}, {65, 16, 0}, {66, 284, 0},
    {67, 1404, 0}, {69, 1380, 0}, {73, 412, 0}, {74, 68, 0}, {79, 2296, 32}, {81, 60, 0}, {82, 64, 0},
};

// Returns a pointer into the static table, or null for a command without a row; callers then treat
// its size as unknown (0).
const CommandSize *FindSize(int command)
{
    for (const CommandSize &c : kSizes)
        if (c.command == command)
            return &c;
    return nullptr;
}

std::string Key(int command) { return "wirecore." + std::to_string(command); }

// Reads a stored block into out (zero-filled to its size); false only when the device could not be asked.
bool ReadBlock(Login &login, const std::string &key, int channel, uint8_t *out, size_t size, int waitMs,
               int *result)
{
    // The block is read into a vector of its own first, because the stored length need not match
    // the size asked for.
    std::vector<uint8_t> v;
    int rc = login.client.GetConfig(key, channel, &v, waitMs);
    // Zeroed whatever the answer was: a shorter stored block leaves zeros behind it, a longer one
    // is cut to size, and a failed read leaves no old bytes of the caller's. NotFound then counts
    // as success, which is how a block never set reads as zeros.
    std::memset(out, 0, size);
    if (rc == devsim::Ok && !v.empty())
        std::memcpy(out, v.data(), v.size() < size ? v.size() : size);
    *result = rc == devsim::NotFound ? devsim::Ok : rc;
    return *result == devsim::Ok;
}

// Reports no failure: if neither stored block can be read, the rest stays zero and the fields
// known from the login are still filled in.
void FillNetBlock(Login &login, WirecoreNetBlock *net, int waitMs)
{
    // the block last written with a login, else the one last set over the LAN
    std::vector<uint8_t> v;
    if (login.client.GetConfig(Key(20), -1, &v, waitMs) != devsim::Ok)
        login.client.GetConfig("net", -1, &v, waitMs);
    std::memset(net, 0, sizeof(*net));
    if (!v.empty())
        std::memcpy(net, v.data(), v.size() < sizeof(*net) ? v.size() : sizeof(*net));
    // These fields overwrite the stored ones, so the block tells where this login really reached
    // the device, even if the stored block holds an older address or port.
    ParseIpv4(login.address, net->ip);
    const unsigned char mask[4] = {255, 0, 0, 0}, gateway[4] = {127, 0, 0, 1};
    std::memcpy(net->mask, mask, 4);
    std::memcpy(net->gateway, gateway, 4);
    net->port = login.port;
    std::memset(net->mac, 0, sizeof(net->mac));
    // One byte less than the field is copied, so the zero written above stays as the terminator.
    std::strncpy(net->mac, login.info.mac.c_str(), sizeof(net->mac) - 1);
}

// Returns 0, the failure value of the calls here, so that a check can set the error and leave in
// one statement.
int Fail(int code)
{
    SetError(code);
    return 0;
}

} // namespace

// Checks the handle, then the buffer against the command's size, and only then asks the device. On
// each failure the length stays 0; what is in the buffer then is not to be used.
int GetConfig(int handle, int command, int channel, void *buffer, int size, int *length, int waitMs)
{
    if (length)
        *length = 0;
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    if (!buffer || size < 0)
        return Fail(WIRECORE_ERR_ARGUMENT);
    const int wait = waitMs > 0 ? waitMs : kRequestMs;
    const CommandSize *cs = FindSize(command);
    // A negative channel means all channels only for per-channel commands; device-wide ones ignore
    // the channel.
    const bool all = cs && cs->entries > 0 && channel < 0;
    // Command 21 needs 60 bytes for channel 3 but 60 * 32 = 1920 for channel -1. An unknown
    // command gives 0.
    const int known = cs ? (all ? cs->one * cs->entries : cs->one) : 0;
    // A size of 0 means the command's own size, so the caller vouches for the buffer. An unknown
    // command has no such size and is refused just below.
    if (size == 0)
        size = known;
    if (size == 0)
        return Fail(WIRECORE_ERR_UNSUPPORTED);
    if (known > 0 && size < known)
        return Fail(WIRECORE_ERR_BUFFER);
    uint8_t *out = static_cast<uint8_t *>(buffer);
    int rc = devsim::Ok;

    if (command == 17) {
        FillDeviceInfo(login->info, reinterpret_cast<WirecoreDeviceInfo *>(out));
    } else if (command == 18) {
        // The stored block is read first and the time laid over its start, so the bytes behind the
        // time keep their stored values. The time is this machine's clock, not the device's.
        if (ReadBlock(*login, Key(18), -1, out, static_cast<size_t>(size), wait, &rc)) {
            WirecoreTime now = ToWirecoreTime(std::time(nullptr));
            std::memcpy(out, &now, sizeof(now));
        }
    } else if (command == 20) {
        FillNetBlock(*login, reinterpret_cast<WirecoreNetBlock *>(out), wait);
    } else if (command == 31) {
        // Names sit in fixed slots of 64 bytes, 32 * 64 = 2048 in all, so channel 3 starts at byte
        // 192. Slots past the device's channels stay zero.
        std::memset(out, 0, static_cast<size_t>(size));
        const int channels = TotalChannels(login->info);
        for (int ch = 0; ch < 32 && ch < channels && rc == devsim::Ok; ++ch) {
            std::vector<uint8_t> name;
            rc = login->client.GetConfig("channel-name", ch, &name, wait);
            if (rc == devsim::Ok)
                Utf8ToDevice(std::string(name.begin(), name.end()), reinterpret_cast<char *>(out) + ch * 64, 64);
        }
    } else if (all) {
        // Each entry is a request of its own with the full wait, so a slow device can hold the
        // call for up to `entries` waits. The first failure stops the loop. Entry 2 of command 21
        // lands at byte 120.
        for (int e = 0; e < cs->entries && rc == devsim::Ok; ++e)
            ReadBlock(*login, Key(command), e, out + e * cs->one, static_cast<size_t>(cs->one), wait, &rc);
    } else if (cs) {
        // The whole caller's size is passed, so a buffer larger than the block gets zeros behind
        // it.
        ReadBlock(*login, Key(command), cs->entries > 0 ? channel : -1, out, static_cast<size_t>(size), wait, &rc);
    } else {
        // a command Wirecore has no size for: only what the device was given
        std::vector<uint8_t> v;
        rc = login->client.GetConfig(Key(command), channel, &v, wait);
        if (rc == devsim::NotFound)
            return Fail(WIRECORE_ERR_UNSUPPORTED);
        if (rc == devsim::Ok) {
            // Without a known size the stored length is the only measure, so a buffer that is too
            // small is refused rather than given a cut block.
            if (v.size() > static_cast<size_t>(size))
                return Fail(WIRECORE_ERR_BUFFER);
            if (!v.empty())
                std::memcpy(out, v.data(), v.size());
            // The length reported is then what was really stored, not the size of the buffer.
            size = static_cast<int>(v.size());
        }
    }
    if (rc != devsim::Ok)
        return Done(rc);
    // For commands with a known size this is the size asked for, not the stored length: command 21
    // for one channel with a 100-byte buffer reports 100, the last 40 of them zeros.
    if (length)
        *length = command == 17 ? static_cast<int>(sizeof(WirecoreDeviceInfo)) : size;
    SetError(WIRECORE_ERR_NONE);
    return 1;
}

// Takes sizes and channels by the same rules as GetConfig, so a block read there can be changed
// and written back with the same arguments.
int SetConfig(int handle, int command, int channel, const void *buffer, int size, int waitMs)
{
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    const int wait = waitMs > 0 ? waitMs : kRequestMs;
    const CommandSize *cs = FindSize(command);
    const bool all = cs && cs->entries > 0 && channel < 0;
    const int known = cs ? (all ? cs->one * cs->entries : cs->one) : 0;
    if (size == 0)
        size = known;
    // A buffer larger than the block is accepted, but only the command's own bytes are sent.
    if (!buffer || size <= 0 || (known > 0 && size < known))
        return Fail(WIRECORE_ERR_ARGUMENT);
    if (command == 17)
        return Fail(WIRECORE_ERR_UNSUPPORTED); // device information is read-only
    const uint8_t *in = static_cast<const uint8_t *>(buffer);
    int rc = devsim::Ok;
    if (command == 20) {
        // a new address or port moves the device (it drops its connections, as a real one restarting its network)
        WirecoreNetBlock net;
        std::memcpy(&net, in, sizeof(net));
        const std::string address = FormatIpv4(net.ip);
        // With address and port unchanged this is an ordinary write, which goes on to the last
        // branch below.
        if (address != login->address || net.port != login->port) {
            if (!devsim::IsLoopbackAddress(address) || net.port <= 0 || net.port > 65535)
                return Fail(WIRECORE_ERR_ADDRESS);
            // Stored before the move, because the move drops the connection this write needs. If
            // the write fails, the device is not moved.
            rc = login->client.SetConfig(Key(20), -1, in, sizeof(net), wait);
            if (rc == devsim::Ok)
                rc = devsim::LanSetNet(kMake, login->info.mac, address, net.port,
                                       std::vector<uint8_t>(in, in + sizeof(net)), wait);
            return Done(rc);
        }
    }
    if (command == 31) {
        const int channels = TotalChannels(login->info);
        // Only channels the device has are written; names in later slots are ignored. Each is
        // converted from the device's text encoding and stored without its padding.
        for (int ch = 0; ch < 32 && ch < channels && rc == devsim::Ok; ++ch) {
            std::string name = DeviceToUtf8(reinterpret_cast<const char *>(in) + ch * 64, 64);
            rc = login->client.SetConfig("channel-name", ch, name.data(), name.size(), wait);
        }
    } else if (all) {
        // Not atomic: when entry 5 fails, entries 0 to 4 are already changed on the device.
        for (int e = 0; e < cs->entries && rc == devsim::Ok; ++e)
            rc = login->client.SetConfig(Key(command), e, in + e * cs->one, static_cast<size_t>(cs->one), wait);
    } else {
        // Device-wide blocks are stored under -1 whatever channel was passed, which is where
        // GetConfig looks for them. A command without a row keeps the caller's channel.
        int ch = cs && cs->entries == 0 ? -1 : channel;
        rc = login->client.SetConfig(Key(command), ch, in, static_cast<size_t>(known > 0 ? known : size), wait);
    }
    return Done(rc);
}

// The input is not used: the stored list comes back whole, or as zeros when the device has none.
int GetList(int handle, const void *input, void *buffer, int size, int waitMs)
{
    constexpr int kListSize = 20484;
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    if (!buffer || size < kListSize)
        return Fail(WIRECORE_ERR_ARGUMENT);
    int rc = 0;
    ReadBlock(*login, "wirecore.list", -1, static_cast<uint8_t *>(buffer), kListSize, waitMs > 0 ? waitMs : kRequestMs,
              &rc);
    return Done(rc);
}

// Takes no size, so the caller's buffer must hold WIRECORE_GET_BLOCK_SIZE bytes: all of them are
// written. Kind 3 is read from the key "wirecore.block3".
int GetBlock(int handle, int kind, void *buffer, int waitMs)
{
    std::shared_ptr<Login> login = FindLogin(handle);
    if (!login)
        return 0;
    if (!buffer)
        return Fail(WIRECORE_ERR_ARGUMENT);
    int rc = 0;
    ReadBlock(*login, "wirecore.block" + std::to_string(kind), -1, static_cast<uint8_t *>(buffer),
              WIRECORE_GET_BLOCK_SIZE, waitMs > 0 ? waitMs : kRequestMs, &rc);
    return Done(rc);
}

namespace {

// Asks in slices of this, so that an End (a close's cut-off) ends the search's wait when nobody answers.
constexpr int kSearchSliceMs = 200;
// Slack for timers, so that a slice returning a few milliseconds short of its wait is not taken
// for one that ended early.
constexpr int kEndedEarlyMs = 20;

// The search with its wait, cut short by End. A slice that ends early got the end of the list: the search is over.
int SearchUntilEnded(int waitMs, std::vector<devsim::SearchResult> *found)
{
    State &s = GetState();
    // A count is compared, not the started flag, so an End is noticed even when a Start follows it
    // before the next look.
    const uint64_t endsAtStart = s.ends.load();
    const auto start = std::chrono::steady_clock::now();
    const auto elapsedMs = [start] {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                       .count());
    };
    for (;;) {
        const int left = waitMs - elapsedMs();
        // Both the wait running out and an End give Ok with what was found so far, not an error.
        if (left <= 0 || s.ends.load() != endsAtStart)
            return devsim::Ok;
        // A wait of 450 ms is asked as 200, 200 and about 50.
        const int slice = std::min(left, kSearchSliceMs);
        const int sliceStart = elapsedMs();
        std::vector<devsim::SearchResult> got;
        const int rc = devsim::LanSearch(kMake, slice, &got);
        if (rc != devsim::Ok)
            return rc;
        for (const devsim::SearchResult &result : got) {
            // Every slice asks the network anew and the same devices answer again, so they are
            // told apart by MAC and the first answer is kept.
            const bool known = std::any_of(found->begin(), found->end(),
                                           [&result](const devsim::SearchResult &f) { return f.mac == result.mac; });
            if (!known)
                found->push_back(result);
        }
        // A 200 ms slice back after 120 ms is under 180, so the search is over. For a slice of 20
        // ms or less the limit is not above zero, and the loop ends by its wait instead.
        if (elapsedMs() - sliceStart < slice - kEndedEarlyMs)
            return devsim::Ok;
    }
}

} // namespace

// Needs a started library but no login.
int LanSearch(void *buffer, int size, int *length, int waitMs)
{
    if (length)
        *length = 0;
    if (!IsStarted())
        return 0;
    if (!buffer || size < 0)
        return Fail(WIRECORE_ERR_ARGUMENT);
    std::vector<devsim::SearchResult> found;
    const int rc = SearchUntilEnded(waitMs > 0 ? waitMs : 3000, &found);
    if (rc != devsim::Ok)
        return Done(rc);
    // Only whole records are written; devices that do not fit are dropped without an error. A size
    // of 0 gives no records and still succeeds.
    const size_t max = static_cast<size_t>(size) / sizeof(WirecoreSearchRecord);
    WirecoreSearchRecord *rows = static_cast<WirecoreSearchRecord *>(buffer);
    size_t n = 0;
    for (const devsim::SearchResult &s : found) {
        if (n >= max)
            break;
        WirecoreSearchRecord &r = rows[n++];
        // Zeroing first also ends the texts below, which are copied one byte short of their
        // fields.
        std::memset(&r, 0, sizeof(r));
        ParseIpv4(s.address, r.net.ip);
        const unsigned char mask[4] = {255, 0, 0, 0}, gateway[4] = {127, 0, 0, 1};
        std::memcpy(r.net.mask, mask, 4);
        std::memcpy(r.net.gateway, gateway, 4);
        r.net.port = s.port;
        std::strncpy(r.net.mac, s.mac.c_str(), sizeof(r.net.mac) - 1);
        Utf8ToDevice(s.info.name, r.name, sizeof(r.name));
        std::strncpy(r.typeText, s.info.typeText.c_str(), sizeof(r.typeText) - 1);
        r.channels = TotalChannels(s.info);
        r.alarmInputs = ClampCount(s.info.alarmInputs);
        std::strncpy(r.firmware, s.info.firmware.c_str(), sizeof(r.firmware) - 1);
        // Filled only for its kind: the mapping from the kind's text is private to the operations
        // file, and going through it keeps search and login in agreement.
        WirecoreDeviceInfo info;
        FillDeviceInfo(s.info, &info);
        r.deviceKind = info.deviceKind;
    }
    // In bytes, not records: three devices give three times the record size.
    if (length)
        *length = static_cast<int>(n * sizeof(WirecoreSearchRecord));
    SetError(WIRECORE_ERR_NONE);
    return 1;
}

// Works without a login: the MAC in the block picks the device, and the address and port in it are
// the new ones. The channel is not used.
int SetConfigLan(int command, int channel, const void *block, int size, int waitMs)
{
    if (!IsStarted())
        return 0;
    if (command != 20)
        return Fail(WIRECORE_ERR_UNSUPPORTED);
    if (!block || size < static_cast<int>(sizeof(WirecoreNetBlock)))
        return Fail(WIRECORE_ERR_ARGUMENT);
    WirecoreNetBlock net;
    std::memcpy(&net, block, sizeof(net));
    // The field may be filled to its last byte without a terminator, so the length is bounded by
    // the field.
    std::string mac(net.mac, strnlen(net.mac, sizeof(net.mac)));
    std::string address = FormatIpv4(net.ip);
    if (!devsim::IsLoopbackAddress(address))
        return Fail(WIRECORE_ERR_ADDRESS);
    std::vector<uint8_t> bytes(static_cast<const uint8_t *>(block),
                               static_cast<const uint8_t *>(block) + sizeof(net));
    return Done(devsim::LanSetNet(kMake, mac, address, net.port, bytes, waitMs > 0 ? waitMs : 3000));
}

} // namespace wirecore

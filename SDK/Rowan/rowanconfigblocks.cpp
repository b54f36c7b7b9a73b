/*
 * Converts schedule and IP-channel entries between the device's byte layout and the caller's, in
 * both directions. The schedule side is driven by tables: a ScheduleKind picks a Layout through
 * LayoutOf, a loop moves the 42 segments, and ForFields hands the offsets of the remaining fields
 * to a lambda that copies them. The IP-channel side uses fixed offsets instead. The functions that
 * write toward the device touch just the bytes they know, so a caller who wants the rest of an
 * entry kept must load the current one into the buffer first.
 */
#include "rowanconfigblocks.h"

#include <algorithm>

namespace rowancfg {

namespace {

// BYTE moves one byte and INT four. MASK pairs one 32-bit integer in the device entry with 32
// separate bytes in the caller's, so {1187, MASK, 24} spreads the integer at device offset 24 over
// entry bytes 1187 to 1218.
enum FieldKind { BYTE, INT, MASK };

struct Field {
    int entry;
    FieldKind kind;
    int device;
};

// Command 61: entries of Wirecore command 27 (1560 bytes).
const Field k61Fields[] = {
    {4, BYTE, 4},      {5, BYTE, 0},      {1184, BYTE, 1477}, {1185, BYTE, 1478}, {1186, BYTE, 1475},
    {1187, MASK, 24},  {1220, INT, 36},   {1224, BYTE, 1472}, {1225, MASK, 8},    {1260, INT, 12},
    {1264, BYTE, 1474}, {1265, MASK, 20}, {1297, BYTE, 1473}, {1298, MASK, 16},   {1332, INT, 32},
};

// Command 62, as Wirecore command 26 lays its entry out; the other two shift
// the fields before the schedule and those after it (see kShift62).
const Field k62Fields[] = {
    {2792, BYTE, 1473}, {2793, BYTE, 1474}, {2794, BYTE, 1471}, {2795, MASK, 20}, {2828, INT, 32},
    {2832, BYTE, 1468}, {2833, MASK, 4},    {2868, INT, 8},     {2872, BYTE, 1470}, {2873, MASK, 16},
    {2905, BYTE, 1469}, {2906, MASK, 12},   {2940, INT, 28},
};
// The schedule of command 26 starts at 292 and takes 42 x 28 = 1176 bytes, which gives 1468. Table
// offsets from here on get tailShift, lower ones headShift.
const int k62TailStart = 1468;   // first device offset after command 26's schedule

struct Layout {
    ScheduleKind kind;
    int scheduleDevice;   // device offset of the 7 x 6 segments
    int scheduleEntry;    // entry offset of the segments
    int headShift;        // added to device offsets before the schedule (command 62)
    int tailShift;        // added to device offsets after it (command 62)
};

const Layout k61 = {{27, 1560, 8, SCHEDULE61_ENTRY, 0}, 296, 8, 0, 0};
// Sub-type 0, 1, 2. Commands 25 and 27 share one entry form; command 24 holds
// 128 more bytes before its schedule.
const Layout k62[3] = {
    {{24, 1688, 16, SCHEDULE62_ENTRY, 0}, 424, 1616, 4, 132},
    {{26, 1556, 188944, SCHEDULE62_ENTRY, 2}, 292, 1616, 0, 0},
    {{25, 1560, 94480, SCHEDULE62_ENTRY, 1}, 296, 1616, 4, 4},
};

// A command that is not in k62 falls back to k61. The result must stay a reference to the table
// element, because ForFields recognises command 61 by that address and a copy would be walked as
// command 62.
const Layout &LayoutOf(const ScheduleKind &kind)
{
    for (const Layout &l : k62)
        if (l.kind.wirecoreCommand == kind.wirecoreCommand)
            return l;
    return k61;
}

const int kSegmentBytes = 28;
const int kSegments = 7 * 6;

template <class Fn> void ForFields(const Layout &l, Fn fn)
{
    if (&l == &k61) {
        for (const Field &f : k61Fields)
            fn(f.entry, f.kind, f.device);
        return;
    }
    // Device byte 0 has the same place in all three forms. It is passed apart from the table
    // because headShift would move it to 4 for commands 24 and 25.
    fn(4, BYTE, 0);
    // For command 24 the integer listed at 32 is found at 32 + 4 = 36, and the byte listed at 1473
    // at 1473 + 132 = 1605.
    for (const Field &f : k62Fields)
        fn(f.entry, f.kind, f.device + (f.device >= k62TailStart ? l.tailShift : l.headShift));
}

} // namespace

const ScheduleKind &Schedule61()
{
    return k61.kind;
}

// The sub-type is an index into k62, not the caller's array number: sub-type 1 gives command 26,
// whose entries start at 16 + 2 x 32 x 2952 = 188944, in array 2.
const ScheduleKind *Schedule62(int subType)
{
    return subType >= 0 && subType <= 2 ? &k62[subType].kind : nullptr;
}

void ScheduleToEntry(const ScheduleKind &kind, const uint8_t *device, int channel, uint8_t *entry)
{
    const Layout &l = LayoutOf(kind);
    WriteInt(entry, 0, channel);
    for (int s = 0; s < kSegments; ++s) {
        const uint8_t *from = device + l.scheduleDevice + s * kSegmentBytes;
        uint8_t *to = entry + l.scheduleEntry + s * kSegmentBytes;
        // The device's four-byte flag shrinks to one byte of 0 or 1. Bytes 1 to 3 of the entry's
        // segment are left as they were.
        to[0] = ReadInt(from, 0) != 0 ? 1 : 0;
        memcpy(to + 4, from + 4, kSegmentBytes - 4);
    }
    ForFields(l, [&](int e, FieldKind k, int d) {
        switch (k) {
        case BYTE: entry[e] = device[d]; break;
        case INT: WriteInt(entry, e, ReadInt(device, d)); break;
        case MASK: {
            // Bit n lands in byte e + n, so a device value of 5 puts 1 into bytes e and e + 2 and
            // 0 into the other thirty.
            const uint32_t bits = uint32_t(ReadInt(device, d));
            for (int n = 0; n < 32; ++n)
                entry[e + n] = (bits >> n) & 1u;
            break;
        }
        }
    });
}

void EntryToSchedule(const ScheduleKind &kind, const uint8_t *entry, uint8_t *device)
{
    const Layout &l = LayoutOf(kind);
    for (int s = 0; s < kSegments; ++s) {
        const uint8_t *from = entry + l.scheduleEntry + s * kSegmentBytes;
        uint8_t *to = device + l.scheduleDevice + s * kSegmentBytes;
        // The byte is widened to four bytes as it stands; it is not reduced to 0 or 1 as in the
        // other direction.
        WriteInt(to, 0, from[0]);
        memcpy(to + 4, from + 4, kSegmentBytes - 4);
    }
    ForFields(l, [&](int e, FieldKind k, int d) {
        switch (k) {
        case BYTE: device[d] = entry[e]; break;
        case INT: WriteInt(device, d, ReadInt(entry, e)); break;
        case MASK: {
            uint32_t bits = uint32_t(ReadInt(device, d));
            for (int n = 0; n < 32; ++n) {
                // Exactly 1 sets the bit. Any other value, 2 or 255 included, clears it.
                if (entry[e + n] == 1)
                    bits |= 1u << n;
                else
                    bits &= ~(1u << n);
            }
            WriteInt(device, d, int32_t(bits));
            break;
        }
        }
    });
}

// ---- IP channels ----

namespace {

const int kConnectionBytes = 284;
const int kConnectionsAt = 24;

// A negative count becomes 0 and a count of 9 becomes 8. A ninth connection would start at 24 + 8
// x 284 = 2296, already past the end of the device entry.
int ConnectionCount(int32_t count)
{
    return std::max(0, std::min<int32_t>(count, IPCHAN_DEVICE_CONNECTIONS));
}

int ProtocolFromDevice(int32_t value)
{
    switch (value) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 5;
    default: return 0;
    }
}

// Reverses ProtocolFromDevice for 1, 2 and 5. Everything else goes out as -1, including the 0 that
// stands for a device value not in its list.
int ProtocolToDevice(int32_t value)
{
    switch (value) {
    case 1: return 1;
    case 2: return 0;
    case 5: return 2;
    default: return -1;
    }
}

} // namespace

void IpChannelFromDevice(const uint8_t *device, const uint8_t *deviceTime, IpChannelEntry *entry)
{
    entry->nValue0 = ReadInt(device, 0);
    entry->nValue8 = ReadInt(device, 4);
    entry->nValue16 = ReadInt(device, 12);
    entry->nValue20 = ReadInt(device, 16);
    const int n = ConnectionCount(ReadInt(device, 20));
    entry->nConnections = n;
    memcpy(entry->deviceTime, deviceTime, sizeof entry->deviceTime);
    // Connections from n on keep what the caller's entry held before, so nConnections decides
    // which ones are valid.
    for (int j = 0; j < n; ++j) {
        const uint8_t *d = device + kConnectionsAt + j * kConnectionBytes;
        IpChannelConnection &c = entry->connections[j];
        c.nEnable = d[0];
        memcpy(c.szText4, d + 212, sizeof c.szText4);
        memcpy(c.szText36, d + 129, sizeof c.szText36);
        c.nValue100 = ReadInt(d, 200);
        memcpy(c.szName, d + 1, sizeof c.szName);
        memcpy(c.szAddress, d + 65, sizeof c.szAddress);
        c.nProtocol = ProtocolFromDevice(ReadInt(d, 276));
        c.nValue172 = ReadInt(d, 204);
        c.nValue176 = ReadInt(d, 280);
        c.nValue192 = ReadInt(d, 196);
    }
}

void IpChannelToDevice(const IpChannelEntry &entry, bool oneChannel, uint8_t *device)
{
    WriteInt(device, 0, entry.nValue0);
    WriteInt(device, 4, entry.nValue8);
    WriteInt(device, 12, entry.nValue16);
    WriteInt(device, 16, entry.nValue20);
    const int n = ConnectionCount(entry.nConnections);
    WriteInt(device, 20, n);
    for (int j = 0; j < n; ++j) {
        uint8_t *d = device + kConnectionsAt + j * kConnectionBytes;
        const IpChannelConnection &c = entry.connections[j];
        d[0] = c.nEnable != 0 ? 1 : 0;
        memcpy(d + 212, c.szText4, sizeof c.szText4);
        memcpy(d + 129, c.szText36, sizeof c.szText36);
        WriteInt(d, 200, c.nValue100);
        memcpy(d + 1, c.szName, sizeof c.szName);
        memcpy(d + 65, c.szAddress, sizeof c.szAddress);
        // Each written connection gets a fixed 1 here; nValue192, which the read direction fills
        // from this offset, is not sent back.
        WriteInt(d, 196, 1);
        WriteInt(d, 276, ProtocolToDevice(c.nProtocol));
        // Without oneChannel the device bytes at 204 and 280 keep their present content.
        if (oneChannel) {
            WriteInt(d, 204, c.nValue172);
            WriteInt(d, 280, c.nValue176);
        }
    }
}

} // namespace rowancfg

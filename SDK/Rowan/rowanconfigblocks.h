#ifndef ROWANCONFIGBLOCKS_H
#define ROWANCONFIGBLOCKS_H

// Conversions between Wirecore's configuration blocks and the blocks of the
// adapter interface: the schedule blocks of commands 61 and 62 and the IP
// channel block of command 49. Pure byte work, no Wirecore calls.

#include "kovorecords.h"

#include <cstdint>
#include <cstring>

namespace rowancfg {

inline int32_t ReadInt(const uint8_t *p, int offset)
{
    int32_t v;
    memcpy(&v, p + offset, sizeof v);
    return v;
}

inline void WriteInt(uint8_t *p, int offset, int32_t v)
{
    memcpy(p + offset, &v, sizeof v);
}

enum {
    SCHEDULE61_SIZE = 42888,
    SCHEDULE61_ENTRY = 1340,
    SCHEDULE62_SIZE = 283408,
    SCHEDULE62_ENTRY = 2952,
    SCHEDULE62_ENTRIES = 32,
    IPCHAN_DEVICE_ENTRY = 2296,
    IPCHAN_DEVICE_CONNECTIONS = 8,     // 284-byte connections that fit a device entry
    IPCHAN_TOTAL = 219908
};

// One Wirecore per-channel schedule command as the interface sees it.
struct ScheduleKind {
    int wirecoreCommand;
    int deviceEntrySize;
    int arrayOffset;      // where its entries start in the caller's block
    int entrySize;        // of the caller's entries
    int arrayIndex;       // command 62: the value of head +8
};

// Command 61 (Wirecore 27); null for command 62 sub-types other than 0 to 2.
const ScheduleKind &Schedule61();
const ScheduleKind *Schedule62(int subType);

// Device entry D of the channel to the caller's entry, and back (only the
// fields the entry carries are written into D).
void ScheduleToEntry(const ScheduleKind &kind, const uint8_t *device, int channel, uint8_t *entry);
void EntryToSchedule(const ScheduleKind &kind, const uint8_t *entry, uint8_t *device);

// One Wirecore IP-channel entry (2296 bytes) to the interface's entry, with the
// device clock (32 bytes of WirecoreDeviceInfo +192), and back. The connection
// count is bounded to what both records hold.
void IpChannelFromDevice(const uint8_t *device, const uint8_t *deviceTime, IpChannelEntry *entry);
void IpChannelToDevice(const IpChannelEntry &entry, bool oneChannel, uint8_t *device);

} // namespace rowancfg

#endif

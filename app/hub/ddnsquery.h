#ifndef DDNSQUERY_H
#define DDNSQUERY_H

#include "ddnssettings.h"

#include <atomic>
#include <cstdint>
#include <cstring>

// The answer record of a DDNS look-up by device id (284 bytes). Only the
// fields named here are read; the rest belong to the Hostlink library.
struct DdnsQueryAnswer
{
    uint8_t bytes[284];

    enum { AddressOffset = 64, PortFallbackOffset = 132, Port140Offset = 140, PortOffset = 144, Port148Offset = 148 };

    int32_t Word(int offset) const
    {
        int32_t v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    // The device's port: the one at 144, or the one at 132 when the ports at
    // 140, 144 and 148 are all 0.
    int32_t DevicePort() const
    {
        if (Word(Port140Offset) == 0 && Word(PortOffset) == 0 && Word(Port148Offset) == 0)
            return Word(PortFallbackOffset);
        return Word(PortOffset);
    }
    // The address text at 64, cut at the end of the record when the library
    // left it without a terminator inside.
    void CopyAddress(char *out, size_t size) const;
};
static_assert(sizeof(DdnsQueryAnswer) == 284, "DDNS answer is 284 bytes");

// Looks the device's current address up on the DDNS server. Fills answer and
// returns true when the server knew the id; a refused connection sets
// *errorIndex to 3 and drops the cached server address, any other failure
// leaves *errorIndex as it was. Blocks for up to the query's 6 s time-out;
// with cancel given, gives up (false) within a few tens of milliseconds of
// cancel turning true, the server's name look-up included.
// The server's login name and password are not sent.
bool DdnsQueryDeviceAddress(DdnsSettings *settings, const char *ddnsId, DdnsQueryAnswer *answer, int *errorIndex,
                            const std::atomic<bool> *cancel = nullptr);

#endif

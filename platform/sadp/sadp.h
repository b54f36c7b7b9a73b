// The Hikvision-style LAN search stand-in (libSadp.so beside the Larch
// plug-in, bound by name). A client of devsim's LAN search (make "larch").
//
// What callers rely on:
// - SADP_Start_V30 starts a search on a thread of the library and returns 1
//   (0 when a search runs already or the callback is null); each device found
//   is reported once a search, by one callback call on that thread with a
//   record valid only during the call.
// - SADP_Stop ends the search and returns 1 (0 when none ran); no callback
//   runs once it has returned.
#ifndef SADP_H
#define SADP_H

#include <cstddef>
#include <cstdint>

#define SADP_API extern "C" __attribute__((visibility("default")))

#pragma pack(push, 1)
struct SadpDeviceRecord {
    char serial[48];
    uint8_t reserved48[12];
    char mac[20];              // 60: "aa-bb-cc-dd-ee-ff"
    char address[32];          // 80: IPv4 text
    int32_t typeCode;          // 112
    int32_t port;              // 116
    char firmware[48];         // 120
    char mask[16];             // 168
    char gateway[16];          // 184
    uint8_t reserved200[76];
    char description[24];      // 276
    uint8_t reserved300[20];
};
#pragma pack(pop)
static_assert(sizeof(SadpDeviceRecord) == 320, "SadpDeviceRecord layout");
static_assert(offsetof(SadpDeviceRecord, mac) == 60 && offsetof(SadpDeviceRecord, address) == 80 &&
              offsetof(SadpDeviceRecord, typeCode) == 112 && offsetof(SadpDeviceRecord, port) == 116 &&
              offsetof(SadpDeviceRecord, description) == 276, "SadpDeviceRecord layout");

typedef void (*SadpFoundCallback)(const SadpDeviceRecord *record, void *user);

SADP_API int SADP_Start_V30(SadpFoundCallback callback, int mode, void *user);
SADP_API int SADP_Stop();

#endif

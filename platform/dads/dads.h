// The libdads-style LAN search stand-in (libdads.so beside the Spruce plug-in,
// bound by name). A client of devsim's LAN search (make "spruce").
//
// What callers rely on:
// - DAD_StartService starts a search on a thread of the library and returns 1
//   (0 when a search runs already or the callback is null). Each device found
//   is reported once a search, by one callback call on that thread; the texts
//   are valid only during the call.
// - The callback's sixteen arguments: index (from 0), name (64 bytes), MAC
//   ("aa-bb-cc-dd-ee-ff", 40 bytes), address (IPv4 text, 32 bytes), mask (32),
//   gateway (32), port, HTTP port, type text (64), firmware (64), serial (64),
//   channel count, alarm inputs, alarm outputs, device kind (0 DVR, 1 NVR,
//   2 camera), and the user value given to DAD_StartService.
// - DAD_StopService ends the search and returns 1 (0 when none ran); no
//   callback runs once it has returned.
#ifndef DADS_H
#define DADS_H

#define DADS_API extern "C" __attribute__((visibility("default")))

enum {
    DAD_NAME_SIZE = 64,
    DAD_MAC_SIZE = 40,
    DAD_ADDRESS_SIZE = 32,
    DAD_TEXT_SIZE = 64
};

typedef void (*DadFoundCallback)(int index, const char *name, const char *mac, const char *address,
                                 const char *mask, const char *gateway, int port, int httpPort,
                                 const char *typeText, const char *firmware, const char *serial, int channels,
                                 int alarmInputs, int alarmOutputs, int deviceKind, void *user);

DADS_API int DAD_StartService(DadFoundCallback callback, void *user);
DADS_API int DAD_StopService();

#endif

// The TEKSDK-style network SDK stand-in (libTEKSDK.so beside the Spruce
// plug-in, bound by name): the functions, records and callbacks Spruce uses.
// A client of devsim (devices of make "spruce"), loopback addresses only.
//
// What callers rely on:
// - TEK_Login answers a login handle >= 0, or -1 on failure. Stream handles
//   are counted from 0 on their own. TEK_BOOL is 1 or 0.
// - TEK_GetLastError gives the calling thread's reason (TEK_ERR_*) for its last TEK_Login that answered -1.
// - TEK_RealPlay takes the device's channel counted from 0; link mode bit 31
//   set asks for the sub stream. The three trailing arguments are unused (0).
// - Live data goes to the standard data callback, one call per block, on the
//   stream's own thread: data type 1 is a 40-byte stream header at the start,
//   type 4 one whole RTP packet (H.264, payload type 96, 90 kHz clock; the
//   packets start with a key frame once a callback is set), and
//   type 5 a 16-byte status block now and then. The data is valid during the
//   call only.
// - No data callback of a stream runs once its TEK_StopRealPlay (or
//   TEK_Cleanup) has returned, unless that call was made from the callback.
// - PTZ, preset, cruise and track calls take the login handle and the channel
//   counted from 1. Cruise commands 30, 31, 32 set a point's preset, dwell and
//   speed, 33 deletes a point, 37 and 38 run and stop a tour.
// - Lost connections: the message callback set with TEK_SetMessageCallBack
//   gets TEK_MESSAGE_DISCONNECT with the login handle once for each
//   connection of a login that is lost (the device closed it, refused or
//   stopped answering for three keep-alive intervals), on the thread that
//   noticed it, before the SDK's own retries; never for a logout or a
//   clean-up. No TEK_ function may be called from inside it.
// - TEKSIM_SetSwitches sets test switches (not part of the maker's SDK), text
//   "name=value" pairs separated by spaces or commas, empty clears them all:
//     login=-1|-2   every TEK_Login answers that value (-1: nothing is done;
//                   -2: the login is made and answers -2, one at a time)
//     reorder=N     RTP packets leave in windows of N, each window reversed
//     drop=N        the N-th RTP packet of each stream (from 1) is not sent
//     dup=N         every N-th RTP packet of a stream is sent twice
//     mtu=N         RTP packets of at most N bytes (default 1200)
#ifndef TEKSDK_H
#define TEKSDK_H

#include <cstddef>
#include <cstdint>

#define TEKSDK_API extern "C" __attribute__((visibility("default")))

typedef int TEK_BOOL;

#pragma pack(push, 1)
// Filled by TEK_Login.
struct TekDeviceRecord {
    char serial[48];
    uint8_t alarmInputs;       // 48
    uint8_t alarmOutputs;      // 49
    uint8_t diskCount;         // 50
    uint8_t deviceKind;        // 51: 0 DVR, 1 NVR, 2 camera
    uint8_t channels;          // 52
    uint8_t reserved53[27];
};
static_assert(sizeof(TekDeviceRecord) == 80, "TekDeviceRecord layout");
static_assert(offsetof(TekDeviceRecord, alarmInputs) == 48 && offsetof(TekDeviceRecord, alarmOutputs) == 49 &&
              offsetof(TekDeviceRecord, channels) == 52, "TekDeviceRecord layout");

// Argument of TEK_RealPlay.
struct TekClientRecord {
    int32_t channel;
    int32_t linkMode;          // bit 31: sub stream
    uint32_t window;           // 0
    uint32_t multicast;        // 0
};
static_assert(sizeof(TekClientRecord) == 16, "TekClientRecord layout");
#pragma pack(pop)

enum {
    TEK_DATA_HEADER = 1,
    TEK_DATA_RTP = 4,
    TEK_DATA_STATUS = 5,
    TEK_HEADER_SIZE = 40,
    TEK_STATUS_SIZE = 16,
    TEK_LINK_SUB_STREAM = int32_t(0x80000000u)
};

// Reasons of a failed login (TEK_GetLastError).
enum {
    TEK_ERR_NONE = 0,
    TEK_ERR_NOT_INIT = 1,
    TEK_ERR_ARGUMENT = 2,
    TEK_ERR_PASSWORD = 3,   // user name or password refused by the device
    TEK_ERR_CONNECT = 4,     // the connection refused: nothing listens at the address and port
    TEK_ERR_TIMEOUT = 5,     // no answer within the wait (to the connect, or to the login)
    TEK_ERR_DEVICE = 6,      // the device refused for another reason (another make's device among them)
    TEK_ERR_DISCONNECTED = 7, // the device closed the connection before it answered
    TEK_ERR_RESOURCES = 8     // no socket or thread could be had on this side (the process's limits)
};

typedef void (*TekDataCallback)(int stream, uint32_t dataType, uint8_t *data, uint32_t length, void *user);
typedef void (*TekMessageCallback)(int login, uint32_t message, void *user);

// Messages of the message callback.
enum { TEK_MESSAGE_DISCONNECT = 0x1001 };   // the login's connection to its device is lost

TEKSDK_API TEK_BOOL TEK_Init();
TEKSDK_API TEK_BOOL TEK_Cleanup();
TEKSDK_API TEK_BOOL TEK_SetConnectTime(uint32_t waitMs, uint32_t tries);
TEKSDK_API TEK_BOOL TEK_SetReconnect(uint32_t intervalMs, TEK_BOOL enable);
TEKSDK_API int TEK_Login(const char *address, uint16_t port, const char *user, const char *password,
                         TekDeviceRecord *device);
TEKSDK_API TEK_BOOL TEK_Logout(int login);
TEKSDK_API uint32_t TEK_GetLastError();
// A null callback stops the messages.
TEKSDK_API TEK_BOOL TEK_SetMessageCallBack(TekMessageCallback callback, void *user);
TEKSDK_API int TEK_RealPlay(int login, const TekClientRecord *client, void *reserved1, void *reserved2,
                            int reserved3);
TEKSDK_API TEK_BOOL TEK_StopRealPlay(int stream);
TEKSDK_API TEK_BOOL TEK_SetStandardDataCallBack(int stream, TekDataCallback callback, void *user);
TEKSDK_API TEK_BOOL TEK_MakeKeyFrame(int login, int channel);
TEKSDK_API TEK_BOOL TEK_MakeKeyFrameSub(int login, int channel);
TEKSDK_API TEK_BOOL TEK_PTZControlWithSpeed_EX(int login, int channel, uint32_t command, uint32_t stop,
                                               uint32_t speed);
TEKSDK_API TEK_BOOL TEK_PTZPreset_EX(int login, int channel, uint32_t command, uint32_t preset);
TEKSDK_API TEK_BOOL TEK_PTZCruise_EX(int login, int channel, uint32_t command, uint8_t tour, uint8_t point,
                                     uint16_t value);
TEKSDK_API TEK_BOOL TEK_PTZTrack_EX(int login, int channel, uint32_t command);

TEKSDK_API void TEKSIM_SetSwitches(const char *switches);

#endif

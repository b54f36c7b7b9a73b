// dhnetsdk / netsdk: the Dahua-style network SDK (our stand-in, a thin client of devsim, devices of make "maple").
//
// Built twice from the same sources: libdhnetsdk.so beside the Maple plug-in (SDK/Maple/) and libnetsdk.so beside the
// Cedar plug-in (SDK/Cedar/). Each exports ONE symbol, DhNetSdk_OrdinalTable(); callers bind every function through
// it by the ordinals below (table[n] is the function of ordinal n, or null; count is the number of slots).
//
// What callers rely on:
// - Only devices on loopback (127.0.0.0/8) are reached. Handles are positive; 0 is failure. "BOOL" results are 1 for
//   success and 0 for failure; ordinal 90 then gives the calling thread's last error (DH_ERR_*).
// - Live data (ordinal 20's callback) is the vendor stream of vendorpacket.h (H.264 video with frame time, rate and
//   size; 8 kHz 8-bit A-law audio while sound is on), handed over in blocks that may split a packet anywhere.
// - Callbacks (disconnect, message, live data, talk, search) run on the SDK's own threads, never under its locks.
//   Once ordinal 12 (stream), 99 (talk), 9 (alarm subscription), 6 (logout) or 214 (search) has returned, no
//   further callback of that handle arrives; ordinal 20 with a null callback likewise.
// - Messages (ordinal 7's callback): while a login's alarm subscription runs (ordinal 85), every change of a devsim
//   event gives the command of its kind (DH_ALARM_*) with one flag byte per channel (alarm inputs for 0x2101).
// - Ordinal 79 acknowledges the device's keep-alive message 0x2118; it needs no round trip to the device.
// - Every record below is packed little-endian with the exact size and offsets given (static_asserts below).
#ifndef DHNETSDK_H
#define DHNETSDK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum DhOrdinal {
    DH_ORD_INIT = 1,              // int (DhDisconnectCallback cb, void *user): 1 started
    DH_ORD_CLEANUP = 2,           // void (void)
    DH_ORD_LOGIN = 5,             // int (addr, uint16_t port, user, password, DhDeviceRecord *out, int *error)
    DH_ORD_LOGOUT = 6,            // int (int login)
    DH_ORD_MESSAGE_CALLBACK = 7,  // void (DhMessageCallback cb, void *user)
    DH_ORD_STOP_LISTEN = 9,       // int (int login)
    DH_ORD_STOP_REALPLAY = 12,    // int (int stream)
    DH_ORD_QUERY_RECORDS = 22,    // int (login, channel, type, const DhTime *start, const DhTime *end, char *card,
                                  //      DhRecordFile *records, int capacityBytes, int *count, int waitMs, int byTime)
    DH_ORD_PAUSE_PLAYBACK = 24,   // int (int playback, int pause)
    DH_ORD_SEEK_PLAYBACK = 25,    // int (int playback, uint32_t seconds, uint32_t byteOffset)
    DH_ORD_STOP_PLAYBACK = 26,    // int (int playback or download)
    DH_ORD_DATA_CALLBACK = 20,    // int (int stream, DhDataCallback cb, void *user); null cb clears it
    DH_ORD_DOWNLOAD_FILE = 32,    // int (login, const DhRecordFile *, const char *localPath, DhPosCallback, user)
    DH_ORD_KEY_FRAME = 63,        // int (int login, int channel, int sub)
    DH_ORD_GET_CONFIG = 72,       // int (login, uint32_t command, int channel, void *buf, uint32_t size, int *returned, int waitMs)
    DH_ORD_SET_CONFIG = 73,       // int (login, uint32_t command, int channel, void *buf, uint32_t size, int waitMs)
    DH_ORD_IO_CONTROL = 77,       // int (int login, int type, void *data, int size)
    DH_ORD_ALIVE_ACK = 79,        // int (int login)
    DH_ORD_QUERY_STATE = 83,      // int (login, int kind, char *buf, int size, int *returned, int waitMs)
    DH_ORD_START_LISTEN = 85,     // int (int login)
    DH_ORD_REALPLAY = 88,         // int (int login, int channel, int window, int code): stream handle
    DH_ORD_LAST_ERROR = 90,       // uint32_t (void)
    DH_ORD_PLAYBACK_FILE = 91,    // int (login, const DhRecordFile *, void *window, DhPosCallback, user,
                                  //      DhDataCallback, user): playback handle
    DH_ORD_PLAYBACK_TIME = 92,    // int (login, channel, const DhTime *start, const DhTime *end, void *window,
                                  //      DhPosCallback, user, DhDataCallback, user): playback handle
    DH_ORD_START_TALK = 93,       // int (int login, DhTalkCallback cb, void *user): talk handle
    DH_ORD_TALK_SEND = 95,        // int (int talk, char *data, uint32_t length): bytes sent, -1 failure
    DH_ORD_STOP_TALK = 99,        // int (int talk)
    DH_ORD_PTZ = 103,             // int (login, int channel, uint32_t command, int v1, int v2, int v3, int stop)
    DH_ORD_SET_DEVICE_MODE = 120, // int (int login, int kind, void *value): kind 2 DhTalkEncode*, kind 1 talk mode
    DH_ORD_NET_TIMING = 133,      // void (const DhNetTiming *timing)
    DH_ORD_START_SEARCH = 213,    // int (DhSearchCallback cb, void *user, const char *localAddress): search handle
    DH_ORD_STOP_SEARCH = 214,     // int (int search)
    DH_ORD_COUNT = 215
};

enum DhError {
    DH_ERR_NONE = 0,
    DH_ERR_NOT_INIT = 1,
    DH_ERR_ARGUMENT = 2,
    DH_ERR_CONNECT = 3,      // the connection refused: nothing listens at the address and port
    DH_ERR_PASSWORD = 4,
    DH_ERR_HANDLE = 5,
    DH_ERR_DEVICE = 6,       // the device refused or does not know the request (another make's device too)
    DH_ERR_TIMEOUT = 7,      // no answer within the wait (to the connect, or to a request)
    DH_ERR_DISCONNECTED = 8, // the connection closed (by the device, or lost) before the answer
    DH_ERR_RESOURCES = 9     // no socket or thread could be had on this side (the process's limits)
};

// Live stream codes of ordinal 88: 0 main, 2-5 the device's further main-stream modes, 6 sub stream (all main but 6).
enum { DH_STREAM_SUB = 6 };

// Configuration commands (ordinals 72, 73) and state kinds (83).
enum {
    DH_CHANNEL_RECORDS = 32,
    DH_CONFIG_DEVICE = 1,     // a buffer too small for the channel records: DhDeviceConfig; any other (whatever
                              // the channel, -1 too): DH_CHANNEL_RECORDS channel records (DhChannelRecord)
    DH_CONFIG_NET = 2,        // DhNetRecord (read and write)
    DH_STATE_TALK_FORMATS = 9 // DhTalkFormats
};

enum {
    DH_ALARM_INPUT = 0x2101, DH_ALARM_MOTION = 0x2102, DH_ALARM_VIDEO_LOSS = 0x2103, DH_ALARM_BLIND = 0x2104,
    DH_ALARM_AUDIO = 0x2105, DH_ALARM_DISK_FULL = 0x2106, DH_ALARM_DISK_ERROR = 0x2107, DH_KEEP_ALIVE = 0x2118
};

// Record types of the record-file record. A device's scheduled recordings are normal (0), its alarm and motion
// recordings 1 and 2, manual ones 3, and its pictures 4.
enum {
    DH_RECORD_NORMAL = 0, DH_RECORD_ALARM = 1, DH_RECORD_MOTION = 2, DH_RECORD_CARD = 3, DH_RECORD_PICTURE = 4
};
// Ordinal 22's type argument: 1 alarm, 2 motion, 3 scheduled, 4 manual recordings only; DH_QUERY_PICTURES the
// pictures only; any other value every recording and then the pictures.
enum { DH_QUERY_PICTURES = 5 };
#pragma pack(push, 1)
// A time of ordinals 22 and 92 and of the record-file record: local time, six 32-bit values.
typedef struct DhTime {
    int32_t year, month, day, hour, minute, second;
} DhTime;
// Ordinals 22, 32 and 91: one record file, 196 bytes.
typedef struct DhRecordFile {
    uint32_t channel;         // 0
    char fileName[124];       // 4
    uint32_t value128;        // 128
    uint32_t size;            // 132: kilobytes
    DhTime start;             // 136
    DhTime end;               // 160
    uint32_t value184;        // 184
    uint32_t value188;        // 188
    uint8_t recordType;       // 192: DH_RECORD_*
    uint8_t reserved193;
    uint8_t value194;         // 194
    uint8_t reserved195;
} DhRecordFile;
// Ordinal 5's device record, 53 bytes.
typedef struct DhDeviceRecord {
    char serial[48];
    uint8_t alarmInputs;      // 48
    uint8_t alarmOutputs;     // 49
    uint8_t disks;            // 50
    uint8_t deviceType;       // 51: the make's type code
    uint8_t channels;         // 52: video channels in all
} DhDeviceRecord;

// Configuration 1 with channel -1: 212 bytes.
typedef struct DhDeviceConfig {
    uint32_t size;            // 212
    char firmware[64];
    char typeText[64];
    char serial[48];
    uint8_t reserved180[2];
    uint8_t ipChannels;       // 182
    uint8_t deviceValue;      // 183
    uint8_t reserved184[28];
} DhDeviceConfig;

// Configuration 1, one channel's record: 340 bytes, the name in the code page (CP936).
typedef struct DhChannelRecord {
    uint32_t size;            // 340
    char name[64];            // 4
    uint8_t reserved68[272];
} DhChannelRecord;

// One interface of the network record: 92 bytes.
typedef struct DhNetInterface {
    char address[16];         // +0
    char mask[16];            // +16
    char gateway[16];         // +32
    uint8_t reserved48[2];
    uint8_t mode;             // +50: 7 when the interface is switched to the mode the block's switch names
    uint8_t reserved51;
    char mac[32];             // +52
    uint8_t reserved84[8];
} DhNetInterface;

// Configuration 2: 1852 bytes.
typedef struct DhNetRecord {
    uint32_t size;            // 1852
    char deviceName[16];      // 4
    uint8_t reserved20[2];
    uint16_t tcpPort;         // 22
    uint16_t secondPort;      // 24
    uint8_t reserved26[6];
    DhNetInterface interfaces[19];   // 32
    uint8_t reserved1780[72];
} DhNetRecord;

// State 9: talk formats, 4932 bytes; entries of 76 bytes from byte 4 (room for 64).
typedef struct DhTalkEncode {
    int32_t encodeType;
    int32_t bits;
    int32_t sampleRate;
    uint8_t reserved[64];
} DhTalkEncode;

typedef struct DhTalkFormats {
    int32_t count;
    DhTalkEncode entries[64];
    uint8_t reserved[64];
} DhTalkFormats;

// Ordinal 133: twelve 32-bit values (wait ms, tries, ...).
typedef struct DhNetTiming {
    int32_t values[12];
} DhNetTiming;

// Ordinal 213's found record: 800 bytes.
typedef struct DhSearchRecord {
    uint32_t size;            // 800
    char address[64];         // 4
    int32_t port;             // 68
    uint8_t reserved72[128];
    char mac[40];             // 200
    char typeText[32];        // 240
    uint8_t reserved272[428];
    char deviceName[32];      // 700
    uint8_t reserved732[68];
} DhSearchRecord;
#pragma pack(pop)

typedef void (*DhDisconnectCallback)(int login, char *address, int port, void *user);
typedef int (*DhMessageCallback)(int command, int login, char *buffer, uint32_t length, char *address, int port,
                                 void *user);
typedef int (*DhDataCallback)(int stream, uint32_t dataType, uint8_t *data, uint32_t length, void *user);
typedef void (*DhTalkCallback)(int talk, unsigned char *data, int length, unsigned char flag, void *user);
typedef void (*DhSearchCallback)(const DhSearchRecord *device, void *user);

// Download or playback progress: total and position in the SDK's units; position -1 at the end.
typedef void (*DhPosCallback)(int handle, int total, int position, void *user);
typedef void (*DhProc)(void);
__attribute__((visibility("default"))) const DhProc *DhNetSdk_OrdinalTable(int *count);

// The functions by ordinal, typed.
typedef int (*DhInitFn)(DhDisconnectCallback, void *);
typedef void (*DhCleanupFn)(void);
typedef int (*DhLoginFn)(const char *, uint16_t, const char *, const char *, DhDeviceRecord *, int *);
typedef int (*DhHandleFn)(int);
typedef void (*DhMessageCallbackFn)(DhMessageCallback, void *);
typedef int (*DhDataCallbackFn)(int, DhDataCallback, void *);
typedef int (*DhKeyFrameFn)(int, int, int);
typedef int (*DhGetConfigFn)(int, uint32_t, int, void *, uint32_t, int *, int);
typedef int (*DhSetConfigFn)(int, uint32_t, int, void *, uint32_t, int);
typedef int (*DhIoControlFn)(int, int, void *, int);
typedef int (*DhQueryStateFn)(int, int, char *, int, int *, int);
typedef int (*DhRealPlayFn)(int, int, int, int);
typedef uint32_t (*DhLastErrorFn)(void);
typedef int (*DhStartTalkFn)(int, DhTalkCallback, void *);
typedef int (*DhTalkSendFn)(int, char *, uint32_t);
typedef int (*DhPtzFn)(int, int, uint32_t, int, int, int, int);
typedef int (*DhDeviceModeFn)(int, int, void *);
typedef void (*DhNetTimingFn)(const DhNetTiming *);
typedef int (*DhStartSearchFn)(DhSearchCallback, void *, const char *);
typedef int (*DhQueryRecordsFn)(int, int, int, const DhTime *, const DhTime *, char *, DhRecordFile *, int, int *, int,
                                int);
typedef int (*DhPausePlaybackFn)(int, int);
typedef int (*DhSeekPlaybackFn)(int, uint32_t, uint32_t);
typedef int (*DhDownloadFileFn)(int, const DhRecordFile *, const char *, DhPosCallback, void *);
typedef int (*DhPlaybackFileFn)(int, const DhRecordFile *, void *, DhPosCallback, void *, DhDataCallback, void *);
typedef int (*DhPlaybackTimeFn)(int, int, const DhTime *, const DhTime *, void *, DhPosCallback, void *,
                                DhDataCallback, void *);

#ifdef __cplusplus
}
static_assert(sizeof(DhTime) == 24, "time record");
static_assert(sizeof(DhRecordFile) == 196 && offsetof(DhRecordFile, size) == 132, "record file");
static_assert(offsetof(DhRecordFile, start) == 136 && offsetof(DhRecordFile, end) == 160, "record file");
static_assert(offsetof(DhRecordFile, value184) == 184 && offsetof(DhRecordFile, recordType) == 192, "record file");
static_assert(offsetof(DhRecordFile, value194) == 194, "record file");
static_assert(sizeof(DhDeviceRecord) == 53, "device record");
static_assert(offsetof(DhDeviceRecord, alarmInputs) == 48 && offsetof(DhDeviceRecord, channels) == 52, "device record");
static_assert(sizeof(DhDeviceConfig) == 212 && offsetof(DhDeviceConfig, ipChannels) == 182, "device config");
static_assert(sizeof(DhChannelRecord) == 340 && offsetof(DhChannelRecord, name) == 4, "channel record");
static_assert(sizeof(DhNetInterface) == 92 && offsetof(DhNetInterface, mac) == 52, "net interface");
static_assert(sizeof(DhNetRecord) == 1852, "net record");
static_assert(offsetof(DhNetRecord, tcpPort) == 22 && offsetof(DhNetRecord, interfaces) == 32, "net record");
static_assert(sizeof(DhTalkEncode) == 76 && sizeof(DhTalkFormats) == 4932, "talk formats");
static_assert(sizeof(DhNetTiming) == 48, "net timing");
static_assert(sizeof(DhSearchRecord) == 800, "search record");
static_assert(offsetof(DhSearchRecord, port) == 68 && offsetof(DhSearchRecord, mac) == 200, "search record");
static_assert(offsetof(DhSearchRecord, typeText) == 240 && offsetof(DhSearchRecord, deviceName) == 700, "search");
#endif

#endif

// Wirecore: the maker's network SDK for its own recorders and cameras (our stand-in, a thin client of devsim).
//
// The library is libWirecore.so, built into the Rowan adapter's folder of the run folder (SDK/Rowan/). It exports ONE
// symbol, Wirecore_OrdinalTable(); callers bind every operation through it by the ordinal numbers below, e.g.
//
//     int count = 0;
//     const WirecoreProc *table = Wirecore_OrdinalTable(&count);
//     auto login = reinterpret_cast<WirecoreLoginFn>(table[WIRECORE_ORD_LOGIN]);
//
// table[n] is the operation with ordinal n, or null where no operation has that ordinal; count is the number of
// slots (highest ordinal + 1).
//
// What callers rely on:
// - Results: operations documented "above 0 success" return 1 on success and 0 or a negative error code on failure;
//   handle-returning operations return a positive handle or 0. The last error of the calling thread is given by
//   ordinal 3 (WIRECORE_ERR_*; a failed set of command 29 may also return -11401 itself).
// - Only devices on loopback (127.0.0.0/8) are reached; any other address fails with WIRECORE_ERR_ADDRESS.
// - Callbacks (disconnect, message, live data, talk, playback data/position) arrive on Wirecore's own threads, never
//   on the caller's thread and never while Wirecore holds a lock. Once a stop call (15, 20, 26, 30, 40) or logout (6)
//   has returned, no further callback for that handle arrives.
// - Buffers handed to callbacks are Wirecore's and valid only until the callback returns.
// - The end (2) waits on no device: every connection is closed, so that a login, stop or request under way on another
//   thread ends at once, and every handle is gone.
// - Every record below is packed little-endian with the exact size and offsets given (static_asserts below).
#ifndef WIRECORE_H
#define WIRECORE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Ordinals -------------------------------------------------------------------------------------------------------
enum WirecoreOrdinal {
    WIRECORE_ORD_START = 1,            // int (WirecoreDisconnectCallback cb, void *user): above 0 started
    WIRECORE_ORD_END = 2,              // void (void)
    WIRECORE_ORD_LAST_ERROR = 3,       // int (void): error code of the calling thread's last failed call
    WIRECORE_ORD_CONNECT_TIME = 4,     // int (int waitMs, int attempts): 1
    WIRECORE_ORD_LOGIN = 5,            // int (addr, port, user, pass, WirecoreDeviceInfo*, flags, int *err, waitMs, tunnel)
    WIRECORE_ORD_LOGOUT = 6,           // int (int login)
    WIRECORE_ORD_MESSAGE_CALLBACK = 7, // int (WirecoreMessageCallback cb, void *user): 1
    WIRECORE_ORD_OPEN_ALARM = 8,       // int (int login): 1 when the alarm channel is open
    WIRECORE_ORD_CLOSE_ALARM = 9,      // int (int login): 1 when closed
    WIRECORE_ORD_GET_CONFIG = 10,      // int (login, command, channel, void *buf, int size, int *length, int waitMs)
    WIRECORE_ORD_SET_CONFIG = 11,      // int (login, command, channel, const void *buf, int size, int waitMs)
    WIRECORE_ORD_SET_CONFIG_LAN = 12,  // int (command, channel, const void *block, int size, int waitMs)
    WIRECORE_ORD_GET_LIST = 13,        // int (login, const void *input, void *buf, int size, int waitMs)
    WIRECORE_ORD_START_LIVE = 14,      // int (login, const WirecoreLiveRequest*, int waitMs): stream handle
    WIRECORE_ORD_STOP_LIVE = 15,       // int (int stream)
    WIRECORE_ORD_SET_DATA_CALLBACK = 19,    // int (int stream, WirecoreDataCallback cb, void *user)
    WIRECORE_ORD_REMOVE_DATA_CALLBACK = 20, // int (int stream, WirecoreDataCallback cb, void *user)
    WIRECORE_ORD_FIND_FILES = 21,      // int (login, const WirecoreFileQuery*, void *buf, int size, int *count, waitMs)
    WIRECORE_ORD_START_PLAYBACK = 25,  // int (login, const WirecoreFileQuery*, data cb, user, pos cb, user): handle
    WIRECORE_ORD_STOP_PLAYBACK = 26,   // int (int playback)
    WIRECORE_ORD_PLAYBACK_CONTROL = 27, // int (int playback, int code WIRECORE_PLAY_*, int value)
    WIRECORE_ORD_START_DOWNLOAD = 28,  // int (login, const WirecoreFileRecord*, const char *path, pos cb, user): handle
    WIRECORE_ORD_STOP_DOWNLOAD = 30,   // int (int download)
    WIRECORE_ORD_PTZ = 35,             // int (login, channel, command, v1, v2, v3, unsigned char stop)
    WIRECORE_ORD_DEVICE_CONTROL = 36,  // int (login, int value, int waitMs)
    WIRECORE_ORD_LAN_SEARCH = 37,      // int (void *buf, int size, int *length, int waitMs): length in bytes
    WIRECORE_ORD_START_TALK = 38,      // int (login, WirecoreTalkCallback cb, void *user): talk handle
    WIRECORE_ORD_SEND_TALK = 39,       // int (int talk, const char *data, int length)
    WIRECORE_ORD_STOP_TALK = 40,       // int (int talk)
    WIRECORE_ORD_KEY_FRAME = 56,       // int (login, channel, int stream 0 main / 1 sub)
    WIRECORE_ORD_GET_BLOCK = 59,       // int (login, int kind, void *buf, int waitMs): buf holds at least 9220 bytes
    WIRECORE_ORD_LOOKUP_STATUS = 62,   // int (const char *name): status, -10000 and below 0 failure
    WIRECORE_ORD_LOOKUP_RELEASE = 63,  // int (const char *name)
    WIRECORE_ORD_LIVE_SOUND = 67,      // int (int stream, int on): 1 when switched
    WIRECORE_ORD_COUNT = 68
};

// ---- Error codes (ordinal 3, and the int *err of login) -------------------------------------------------------------
enum WirecoreError {
    WIRECORE_ERR_NONE = 0,
    WIRECORE_ERR_NOT_STARTED = 1,   // ordinal 1 not called (or ended)
    WIRECORE_ERR_ARGUMENT = 2,      // null or out-of-range argument
    WIRECORE_ERR_CONNECT = 3,       // the connection refused: nothing listens at the address and port
    WIRECORE_ERR_PASSWORD = 4,      // user or password refused by the device
    WIRECORE_ERR_TIMEOUT = 5,       // no answer within the wait (to the connect, or to a request)
    WIRECORE_ERR_HANDLE = 6,        // unknown login, stream, talk, playback or download handle
    WIRECORE_ERR_UNSUPPORTED = 7,   // the device does not know the command
    WIRECORE_ERR_REFUSED = 8,       // the device refused the request (bad channel, bad block ...)
    WIRECORE_ERR_BUFFER = 9,        // the caller's buffer is too small
    WIRECORE_ERR_ADDRESS = 10,      // address is not a loopback IPv4 address
    WIRECORE_ERR_DISCONNECTED = 11, // the connection to the device was lost
    WIRECORE_ERR_FILE = 12,         // a local file could not be written
    WIRECORE_ERR_BUSY = 13,         // the device refused further connections / streams
    WIRECORE_ERR_RESOURCES = 14     // no socket or thread could be had on this side (the process's limits)
};

// Result of a set of command 29 when the device wants a device-control call instead.
#define WIRECORE_RESULT_NEED_CONTROL (-11401)

// ---- Records --------------------------------------------------------------------------------------------------------
#pragma pack(push, 1)

// A time as eight ints: year, month (1-12), day, weekday (0 Sunday), hour, minute, second, reserved.
typedef struct WirecoreTime {
    int year, month, day, weekday, hour, minute, second, reserved;
} WirecoreTime; // 32 bytes

// Filled by login (ordinal 5) and returned by get command 17.
typedef struct WirecoreDeviceInfo {
    char firmware[192];      // +0   firmware version text, e.g. "V2.62.R07"
    WirecoreTime time;       // +192 the device's clock at login
    char text[64];           // +224 a second text of the device (its serial / model text)
    int analogChannels;      // +288 255: unknown
    int reserved292;         // +292
    int alarmInputs;         // +296 255: unknown
    int alarmOutputs;        // +300 255: unknown
    int deviceValue;         // +304
    int reserved308;         // +308
    int deviceKind;          // +312 WIRECORE_KIND_*
    int disks;               // +316
    int reserved320;         // +320
    int ipChannels;          // +324
    int reserved328;         // +328
    char typeText[64];       // +332 device type text
} WirecoreDeviceInfo;        // 396 bytes

enum WirecoreDeviceKind {
    WIRECORE_KIND_DVR = 0, WIRECORE_KIND_NVR = 1, WIRECORE_KIND_IPC = 2,
    WIRECORE_KIND_HVR = 3, WIRECORE_KIND_IVR = 4, WIRECORE_KIND_MVR = 5
};

// The device's network block (command 20, 144 bytes); the first 144 bytes of a LAN search record.
typedef struct WirecoreNetBlock {
    unsigned char reserved0[64]; // +0   carried unchanged
    unsigned char ip[4];         // +64  IPv4 address, first octet first
    unsigned char mask[4];       // +68
    unsigned char gateway[4];    // +72
    int secondPort;              // +76
    int port;                    // +80  the device's TCP port
    int reserved84;              // +84
    int value88;                 // +88  a further network value (carried)
    unsigned char reserved92[17];// +92
    char mac[32];                // +109 MAC text "00:11:22:33:44:55"
    unsigned char reserved141[3];// +141
} WirecoreNetBlock;              // 144 bytes

// One LAN search answer (ordinal 37 writes an array of them; its length out is in bytes).
typedef struct WirecoreSearchRecord {
    WirecoreNetBlock net;    // +0
    char name[64];           // +144 device name
    char typeText[64];       // +208 device type text
    int channels;            // +272 analog + IP channels
    int alarmInputs;         // +276
    char firmware[24];       // +280
    int deviceKind;          // +304 WIRECORE_KIND_*
    int reserved308;         // +308
} WirecoreSearchRecord;      // 312 bytes

// Live request of ordinal 14.
typedef struct WirecoreLiveRequest {
    int channel;             // +0  0-based
    int stream;              // +4  0 main, 1 sub
    int reserved8;           // +8  0
    int reserved12;          // +12 0
} WirecoreLiveRequest;       // 16 bytes

enum { WIRECORE_PICTURE_TYPES = 10 };

// Record search (ordinal 21) and playback (ordinal 25) request. Times are the device's local clock.
typedef struct WirecoreFileQuery {
    int channel;             // +0
    int recordType;          // +4  search only (playback: 0); 1 alarm, 2 motion, 3 scheduled, 4 manual, other all
                             //     recordings; above WIRECORE_PICTURE_TYPES (10) a picture search: the channel's
                             //     pictures of the span, whatever the type (the codes Rowan flags as pictures)
    int start[6];            // +8  year, month, day, hour, minute, second
    int end[6];              // +32 same form
    unsigned char reserved56[32]; // +56 zero
} WirecoreFileQuery;         // 88 bytes

// One file of a record search; also what a download takes.
typedef struct WirecoreFileRecord {
    int channel;             // +0  channel of the file
    int size;                // +4  file size in bytes
    char name[108];          // +8  file name on the device
    WirecoreTime start;      // +116
    WirecoreTime end;        // +148
} WirecoreFileRecord;        // 180 bytes

// What the message callback receives.
typedef struct WirecoreMessage {
    int channel;             // +0 0-based channel (or alarm input) the event is about; -1 the whole device
    int kind;                // +4 WIRECORE_EVENT_*
    int status;              // +8 0 the event is active (raised), 1 it ended
} WirecoreMessage;           // 12 bytes

#pragma pack(pop)

enum WirecoreEventKind {
    WIRECORE_EVENT_ALARM_INPUT = 1,    // an alarm input of the device
    WIRECORE_EVENT_EXTERNAL_ALARM = 2, // an alarm raised by an attached camera / IP channel
    WIRECORE_EVENT_DISK = 3,           // a disk full (channel 0) or disk error (channel 1) condition
    WIRECORE_EVENT_MOTION = 4,
    WIRECORE_EVENT_VIDEO_LOSS = 5,
    WIRECORE_EVENT_VIDEO_BLIND = 6
};
enum WirecoreEventStatus { WIRECORE_STATUS_ACTIVE = 0, WIRECORE_STATUS_ENDED = 1 };

// What the live data callback receives (in-process only; natural layout, not a wire record).
typedef struct WirecoreFrame {
    int type;                    // WIRECORE_FRAME_*
    const unsigned char *data;   // one H.264 access unit in Annex B form (start codes), or audio
    int length;
} WirecoreFrame;

enum WirecoreFrameType {
    WIRECORE_FRAME_VIDEO_I = 1,  // key frame: SPS, PPS and IDR slice(s)
    WIRECORE_FRAME_VIDEO_P = 2,  // other video frame
    WIRECORE_FRAME_AUDIO = 3     // G.711 A-law, 8000 Hz mono (only while live sound is on)
};

// Playback control codes of ordinal 27.
enum WirecorePlayCode {
    WIRECORE_PLAY_PAUSE = 0, WIRECORE_PLAY_RESUME = 1, WIRECORE_PLAY_SEEK = 2,
    WIRECORE_PLAY_FASTER = 3, WIRECORE_PLAY_SLOWER = 4
};

// Disconnect reasons (second value of the disconnect callback).
enum WirecoreDisconnectReason {
    WIRECORE_DISCONNECT_LOST = 1,    // the connection dropped
    WIRECORE_DISCONNECT_CLOSED = 2   // the device closed it
};

// ---- Callbacks ------------------------------------------------------------------------------------------------------
typedef void (*WirecoreDisconnectCallback)(int login, int reason, int reserved, void *user);
typedef void (*WirecoreMessageCallback)(int login, const WirecoreMessage *message, void *user);
typedef void (*WirecoreDataCallback)(int stream, const WirecoreFrame *frame, void *user);
// Talk audio from the device (the echo of what was sent): G.711 A-law 8000 Hz; audioFlag 1.
typedef void (*WirecoreTalkCallback)(int talk, const char *data, int length, unsigned char audioFlag, void *user);
// Playback data: one block of the file's stream (type WIRECORE_FRAME_*); return non-zero when accepted.
typedef int (*WirecorePlayDataCallback)(int playback, int type, const unsigned char *data, int length, void *user);
// Progress of a playback or download: total and position in bytes; position -1 when finished. A download whose
// file names one of the device's pictures writes the picture whole and then reports it (total, total) and finished
// (total, -1), from a thread of its own.
typedef void (*WirecorePosCallback)(int handle, int total, int position, void *user);

// ---- Operation types (by ordinal) -----------------------------------------------------------------------------------
typedef int (*WirecoreStartFn)(WirecoreDisconnectCallback cb, void *user);                                   // 1
typedef void (*WirecoreEndFn)(void);                                                                         // 2
typedef int (*WirecoreLastErrorFn)(void);                                                                    // 3
typedef int (*WirecoreConnectTimeFn)(int waitMs, int attempts);                                              // 4
typedef int (*WirecoreLoginFn)(const char *address, unsigned short port, const char *user, const char *password,
                               WirecoreDeviceInfo *info, int flags, int *error, int waitMs, int tunnel);     // 5
typedef int (*WirecoreLogoutFn)(int login);                                                                  // 6
typedef int (*WirecoreSetMessageCallbackFn)(WirecoreMessageCallback cb, void *user);                         // 7
typedef int (*WirecoreAlarmChannelFn)(int login);                                                            // 8, 9
// get: size 0 means the command's own block size; *length receives the bytes written.
typedef int (*WirecoreGetConfigFn)(int login, int command, int channel, void *buffer, int size, int *length,
                                   int waitMs);                                                              // 10
typedef int (*WirecoreSetConfigFn)(int login, int command, int channel, const void *buffer, int size,
                                   int waitMs);                                                              // 11
// set over the LAN, no login: command 20 with a WirecoreNetBlock; the device is found by the MAC text of the block.
typedef int (*WirecoreSetConfigLanFn)(int command, int channel, const void *block, int size, int waitMs);   // 12
// get list: 128 entries of 160 bytes from +4 (int count at +0); the input block is passed to the device as is.
typedef int (*WirecoreGetListFn)(int login, const void *input, void *buffer, int size, int waitMs);          // 13
typedef int (*WirecoreStartLiveFn)(int login, const WirecoreLiveRequest *request, int waitMs);              // 14
typedef int (*WirecoreStopLiveFn)(int stream);                                                               // 15
typedef int (*WirecoreDataCallbackFn)(int stream, WirecoreDataCallback cb, void *user);                      // 19, 20
typedef int (*WirecoreFindFilesFn)(int login, const WirecoreFileQuery *query, void *buffer, int size, int *count,
                                   int waitMs);                                                              // 21
typedef int (*WirecoreStartPlaybackFn)(int login, const WirecoreFileQuery *request, WirecorePlayDataCallback dataCb,
                                       void *dataUser, WirecorePosCallback posCb, void *posUser);            // 25
typedef int (*WirecoreHandleFn)(int handle);                                                                 // 26, 30, 40
typedef int (*WirecorePlaybackControlFn)(int playback, int code, int value);                                 // 27
typedef int (*WirecoreStartDownloadFn)(int login, const WirecoreFileRecord *file, const char *localPath,
                                       WirecorePosCallback posCb, void *user);                               // 28
typedef int (*WirecorePtzFn)(int login, int channel, int command, int value1, int value2, int value3,
                             unsigned char stop);                                                            // 35
typedef int (*WirecoreDeviceControlFn)(int login, int value, int waitMs);                                    // 36
typedef int (*WirecoreLanSearchFn)(void *buffer, int size, int *length, int waitMs);                         // 37
typedef int (*WirecoreStartTalkFn)(int login, WirecoreTalkCallback cb, void *user);                          // 38
typedef int (*WirecoreSendTalkFn)(int talk, const char *data, int length);                                   // 39
typedef int (*WirecoreKeyFrameFn)(int login, int channel, int stream);                                       // 56
typedef int (*WirecoreGetBlockFn)(int login, int kind, void *buffer, int waitMs);                            // 59
typedef int (*WirecoreLookupFn)(const char *name);                                                           // 62, 63
typedef int (*WirecoreLiveSoundFn)(int stream, int on);                                                      // 67

// Size of the block of get-block (ordinal 59) kind 1.
#define WIRECORE_GET_BLOCK_SIZE 9220

// The one export: the table from ordinal to operation. *count (when not null) receives the number of slots.
typedef void (*WirecoreProc)(void);
__attribute__((visibility("default"))) const WirecoreProc *Wirecore_OrdinalTable(int *count);

#ifdef __cplusplus
} // extern "C"

static_assert(sizeof(WirecoreTime) == 32, "WirecoreTime");
static_assert(sizeof(WirecoreDeviceInfo) == 396, "WirecoreDeviceInfo");
static_assert(offsetof(WirecoreDeviceInfo, time) == 192 && offsetof(WirecoreDeviceInfo, text) == 224 &&
              offsetof(WirecoreDeviceInfo, analogChannels) == 288 && offsetof(WirecoreDeviceInfo, alarmInputs) == 296 &&
              offsetof(WirecoreDeviceInfo, alarmOutputs) == 300 && offsetof(WirecoreDeviceInfo, deviceValue) == 304 &&
              offsetof(WirecoreDeviceInfo, deviceKind) == 312 && offsetof(WirecoreDeviceInfo, disks) == 316 &&
              offsetof(WirecoreDeviceInfo, ipChannels) == 324 && offsetof(WirecoreDeviceInfo, typeText) == 332,
              "WirecoreDeviceInfo offsets");
static_assert(sizeof(WirecoreNetBlock) == 144, "WirecoreNetBlock");
static_assert(offsetof(WirecoreNetBlock, ip) == 64 && offsetof(WirecoreNetBlock, mask) == 68 &&
              offsetof(WirecoreNetBlock, gateway) == 72 && offsetof(WirecoreNetBlock, secondPort) == 76 &&
              offsetof(WirecoreNetBlock, port) == 80 && offsetof(WirecoreNetBlock, value88) == 88 &&
              offsetof(WirecoreNetBlock, mac) == 109, "WirecoreNetBlock offsets");
static_assert(sizeof(WirecoreSearchRecord) == 312, "WirecoreSearchRecord");
static_assert(offsetof(WirecoreSearchRecord, deviceKind) == 304, "WirecoreSearchRecord offsets");
static_assert(sizeof(WirecoreLiveRequest) == 16, "WirecoreLiveRequest");
static_assert(sizeof(WirecoreFileQuery) == 88, "WirecoreFileQuery");
static_assert(offsetof(WirecoreFileQuery, start) == 8 && offsetof(WirecoreFileQuery, end) == 32,
              "WirecoreFileQuery offsets");
static_assert(sizeof(WirecoreFileRecord) == 180, "WirecoreFileRecord");
static_assert(offsetof(WirecoreFileRecord, name) == 8 && offsetof(WirecoreFileRecord, start) == 116 &&
              offsetof(WirecoreFileRecord, end) == 148, "WirecoreFileRecord offsets");
static_assert(sizeof(WirecoreMessage) == 12, "WirecoreMessage");
#endif

#endif // WIRECORE_H

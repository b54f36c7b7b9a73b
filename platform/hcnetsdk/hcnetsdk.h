// The Hikvision-style network SDK stand-in (libHCNetSDK.so beside the Larch
// plug-in, bound by name): the functions, records and callbacks Larch uses.
// A client of devsim (devices of make "larch"), loopback addresses only.
//
// What callers rely on:
// - Results: handles are >= 0 (login, stream, alarm channel and talk handles
//   each counted from 0 on their own), -1 on failure; HC_BOOL is 1 or 0.
//   NET_DVR_GetLastError gives the code of the calling thread's last failure.
// - Channels are the device's own numbers: analog channels from the device
//   record's analog start, IP channels from its IP start. An unknown number
//   fails.
// - NET_DVR_RealPlay link mode: bit 31 set for the sub stream, else main.
// - Live data: one access unit a call, Annex B, with devsim's frame type as
//   the data type (1 key frame, 2 other video, 3 audio).
// - PTZ, preset, cruise and track calls take a live stream handle and act on
//   that stream's channel. Cruise commands 30, 31, 32 set a point's preset,
//   dwell and speed (creating the point), 33 deletes it; 37 and 38 run and stop
//   a tour. NET_DVR_GetPTZCruise fills a 128-byte record of 32 points.
// - Alarms: after NET_DVR_SetupAlarmChan the message callback gets command
//   0x1100 (alarm inputs) or 0x4000 (motion, video loss, blind, disk), the
//   login's address text as the sender and the record with its length.
// - NET_DVR_SetDVRConfig stores the block as the device's configuration
//   "hcnetsdk.<command>" of that channel.
// - Recordings (devsim's catalogue). SDK file types and devsim record types:
//     SDK 0 scheduled <-> devsim 3, SDK 1 motion <-> devsim 2,
//     SDK 3 alarm <-> devsim 1,     SDK 6 manual <-> devsim 4,
//     SDK 255 asks for every type (devsim 0); any other SDK type finds
//     nothing; a devsim type outside 1-4 is reported as SDK type 255.
//   Times are SDK time records in local time.
// - NET_DVR_FindFile answers at once; the device's answer comes later.
//   NET_DVR_FindNextFile_V30 gives HC_FILE_FINDING while it is pending, then
//   HC_FILE_SUCCESS with one record a call, then HC_FILE_NO_MORE
//   (HC_FILE_NOT_FOUND when nothing was found, HC_FILE_EXCEPTION when the
//   device refused the search). NET_DVR_FindClose_V30 waits for the answer.
// - NET_DVR_PlayBackByName plays a file on the channel it was found on (the
//   login's last search that listed it; else the first channel).
//   Playback data (devsim's frame types, as for live data) reaches the
//   play-data callback once control HC_PLAY_START has been given; data that
//   comes before it is kept for it.
// - Controls (both control calls): HC_PLAY_START, HC_PLAY_PAUSE,
//   HC_PLAY_RESTART, HC_PLAY_FAST and HC_PLAY_SLOW (one step each),
//   HC_PLAY_SET_POS (a percentage 0-100 of the recording; in the V40 call a
//   32-bit value at the in-buffer).
// - NET_DVR_GetFileByName writes the recording's data to the local file
//   (created or truncated) from the start; HC_PLAY_START lets it run as fast
//   as the file is written. NET_DVR_GetDownloadPos gives 0-99 while it runs,
//   100 once every byte is in the closed file, -1 for an unknown handle.
// - No play-data callback runs once NET_DVR_StopPlayBack has returned;
//   NET_DVR_StopGetFile closes the file.
// - No callback of a stream, talk or alarm channel runs once its stop or
//   close call (or the login's logout) has returned, unless that call was made
//   from inside the callback.
// - Lost connections: the exception callback set with
//   NET_DVR_SetExceptionCallBack_V30 gets HC_EXCEPTION_EXCHANGE with the login
//   handle once for each connection of a login that is lost (the device closed
//   it, refused or stopped answering for three keep-alive intervals), on the
//   thread that noticed it, before the SDK's own retries; never for a logout
//   or a clean-up. No SDK function may be called from inside it.
#ifndef HCNETSDK_H
#define HCNETSDK_H

#include <cstddef>
#include <cstdint>

#define HCNETSDK_API extern "C" __attribute__((visibility("default")))

typedef int HC_BOOL;

#pragma pack(push, 1)
// Filled by NET_DVR_Login_V30.
struct HcDeviceRecord {
    char serial[48];
    uint8_t alarmInputs;       // 48
    uint8_t alarmOutputs;      // 49
    uint8_t reserved50;
    uint8_t typeCode;          // 51
    uint8_t analogCount;       // 52
    uint8_t analogStart;       // 53
    uint8_t diskCount;         // 54: reported as the device's disk count
    uint8_t ipCount;           // 55
    uint8_t reserved56[10];
    uint8_t ipStart;           // 66
    uint8_t reserved67[13];
};
static_assert(sizeof(HcDeviceRecord) == 80, "HcDeviceRecord layout");
static_assert(offsetof(HcDeviceRecord, alarmInputs) == 48 && offsetof(HcDeviceRecord, typeCode) == 51 &&
              offsetof(HcDeviceRecord, analogCount) == 52 && offsetof(HcDeviceRecord, analogStart) == 53 &&
              offsetof(HcDeviceRecord, diskCount) == 54 && offsetof(HcDeviceRecord, ipCount) == 55 &&
              offsetof(HcDeviceRecord, ipStart) == 66, "HcDeviceRecord layout");

// Argument of NET_DVR_RealPlay.
struct HcClientRecord {
    int32_t channel;
    int32_t linkMode;          // bit 31: sub stream
    uint32_t window;           // 0
    uint32_t multicast;        // 0
};
static_assert(sizeof(HcClientRecord) == 16, "HcClientRecord layout");

// Command 0x1100.
struct HcAlarmRecord {
    int32_t type;              // 0 input, 2 video loss, 3 motion, 6 blind, ...
    int32_t alarmInput;
    uint8_t reserved8[80];
    int32_t channels[16];      // 88: 1 where the alarm is on
};
static_assert(sizeof(HcAlarmRecord) == 152 && offsetof(HcAlarmRecord, channels) == 88, "HcAlarmRecord layout");

// Command 0x4000.
struct HcAlarmRecordV30 {
    int32_t type;
    int32_t alarmInput;
    uint8_t reserved8[160];
    uint8_t channels[32];      // 168
};
static_assert(sizeof(HcAlarmRecordV30) == 200 && offsetof(HcAlarmRecordV30, channels) == 168,
              "HcAlarmRecordV30 layout");

// Filled by NET_DVR_GetPTZCruise: the points of one tour in order, up to the
// first with preset 0.
struct HcCruisePoint {
    uint8_t preset;
    uint8_t dwell;
    uint8_t speed;
    uint8_t reserved;
};
struct HcCruiseRecord {
    HcCruisePoint points[32];
};
static_assert(sizeof(HcCruiseRecord) == 128, "HcCruiseRecord layout");

// Configuration 119: the device clock.
struct HcTimeRecord {
    uint32_t year, month, day, hour, minute, second;
};
static_assert(sizeof(HcTimeRecord) == 24, "HcTimeRecord layout");

// Filled by NET_DVR_FindNextFile_V30.
struct HcFindData {
    char fileName[100];        // NUL-terminated
    HcTimeRecord start;        // 100
    HcTimeRecord stop;         // 124
    uint32_t fileSize;         // 148
    char cardNumber[32];       // 152
    uint8_t locked;            // 184
    uint8_t fileType;          // 185
    uint8_t reserved[2];
};
static_assert(sizeof(HcFindData) == 188 && offsetof(HcFindData, start) == 100 && offsetof(HcFindData, stop) == 124 &&
              offsetof(HcFindData, fileSize) == 148 && offsetof(HcFindData, fileType) == 185, "HcFindData layout");
#pragma pack(pop)

enum {
    HC_COMMAND_ALARM = 0x1100,
    HC_COMMAND_ALARM_V30 = 0x4000,
    HC_CONFIG_TIME = 119,
    HC_LINK_SUB_STREAM = int32_t(0x80000000u)
};

// Answers of NET_DVR_FindNextFile_V30.
enum {
    HC_FILE_SUCCESS = 1000,
    HC_FILE_NOT_FOUND = 1001,
    HC_FILE_FINDING = 1002,
    HC_FILE_NO_MORE = 1003,
    HC_FILE_EXCEPTION = 1004
};

// File types of a search.
enum { HC_FILE_SCHEDULED = 0, HC_FILE_MOTION = 1, HC_FILE_ALARM = 3, HC_FILE_MANUAL = 6, HC_FILE_ALL = 255 };

// Playback controls.
enum {
    HC_PLAY_START = 1,
    HC_PLAY_PAUSE = 3,
    HC_PLAY_RESTART = 4,
    HC_PLAY_FAST = 5,
    HC_PLAY_SLOW = 6,
    HC_PLAY_SET_POS = 12
};

enum HcError {
    HC_NOERROR = 0,
    HC_PASSWORD_ERROR = 1,
    HC_NOINIT = 3,
    HC_CHANNEL_ERROR = 4,
    HC_NETWORK_FAIL_CONNECT = 7,    // the connection refused: nothing listens at the address and port
    HC_NETWORK_SEND_ERROR = 8,      // the connection closed before the answer
    HC_NETWORK_RECV_TIMEOUT = 10,   // no answer within the wait (to the connect, or to a request)
    HC_PARAMETER_ERROR = 17,
    HC_ORDER_ERROR = 12,
    HC_COMMAND_FAILED = 23,
    HC_NOT_FOUND = 29,
    HC_FILE_OPEN_FAIL = 35,
    HC_RESOURCE_ERROR = 41          // no socket or thread could be had on this side (the process's limits)
};

typedef int (*HcMessageCallback)(int command, char *sender, char *record, uint32_t length, void *user);
typedef void (*HcRealDataCallback)(int stream, uint32_t dataType, uint8_t *data, uint32_t length, void *user);
typedef void (*HcVoiceCallback)(int talk, char *data, uint32_t length, uint8_t audioFlag, void *user);
typedef void (*HcPlayDataCallback)(int play, uint32_t dataType, uint8_t *data, uint32_t length, void *user);
// type: HC_EXCEPTION_*; login: the login handle; handle: the stream or alarm channel concerned, or -1.
typedef void (*HcExceptionCallback)(uint32_t type, int login, int handle, void *user);

// Exception types.
enum { HC_EXCEPTION_EXCHANGE = 0x8000 };   // a login's connection to its device is lost

HCNETSDK_API HC_BOOL NET_DVR_Init();
HCNETSDK_API HC_BOOL NET_DVR_Cleanup();
HCNETSDK_API HC_BOOL NET_DVR_SetConnectTime(uint32_t waitMs, uint32_t tries);
HCNETSDK_API HC_BOOL NET_DVR_SetReconnect(uint32_t intervalMs, HC_BOOL enable);
HCNETSDK_API uint32_t NET_DVR_GetLastError();
HCNETSDK_API int NET_DVR_Login_V30(const char *address, uint16_t port, const char *user, const char *password,
                                   HcDeviceRecord *device);
HCNETSDK_API HC_BOOL NET_DVR_Logout(int login);
HCNETSDK_API int NET_DVR_SetupAlarmChan(int login);
HCNETSDK_API HC_BOOL NET_DVR_CloseAlarmChan(int alarmChannel);
HCNETSDK_API HC_BOOL NET_DVR_SetDVRMessageCallBack(HcMessageCallback callback, void *user);
// reserved and window are unused (0); a null callback stops the notices.
HCNETSDK_API HC_BOOL NET_DVR_SetExceptionCallBack_V30(uint32_t reserved, void *window, HcExceptionCallback callback,
                                                      void *user);
HCNETSDK_API int NET_DVR_RealPlay(int login, const HcClientRecord *client);
HCNETSDK_API HC_BOOL NET_DVR_StopRealPlay(int stream);
HCNETSDK_API HC_BOOL NET_DVR_SetRealDataCallBack(int stream, HcRealDataCallback callback, void *user);
HCNETSDK_API HC_BOOL NET_DVR_MakeKeyFrame(int login, int channel);
HCNETSDK_API HC_BOOL NET_DVR_MakeKeyFrameSub(int login, int channel);
HCNETSDK_API int NET_DVR_StartVoiceCom(int login, HcVoiceCallback callback, void *user);
HCNETSDK_API HC_BOOL NET_DVR_StopVoiceCom(int talk);
HCNETSDK_API HC_BOOL NET_DVR_VoiceComSendData(int talk, const char *data, uint32_t length);
HCNETSDK_API HC_BOOL NET_DVR_PTZControlWithSpeed(int stream, uint32_t command, uint32_t stop, uint32_t speed);
HCNETSDK_API HC_BOOL NET_DVR_PTZControl(int stream, uint32_t command, uint32_t stop);
HCNETSDK_API HC_BOOL NET_DVR_PTZPreset(int stream, uint32_t command, uint32_t preset);
HCNETSDK_API HC_BOOL NET_DVR_PTZCruise(int stream, uint32_t command, uint8_t tour, uint8_t point, uint16_t value);
HCNETSDK_API HC_BOOL NET_DVR_PTZTrack(int stream, uint32_t command);
HCNETSDK_API HC_BOOL NET_DVR_GetPTZCruise(int stream, int channel, int tour, HcCruiseRecord *record);
HCNETSDK_API HC_BOOL NET_DVR_SetDVRConfig(int login, uint32_t command, int channel, const void *buffer,
                                          uint32_t length);

HCNETSDK_API int NET_DVR_FindFile(int login, int channel, uint32_t fileType, const HcTimeRecord *start,
                                  const HcTimeRecord *stop);
HCNETSDK_API int NET_DVR_FindNextFile_V30(int find, HcFindData *data);
HCNETSDK_API HC_BOOL NET_DVR_FindClose_V30(int find);
HCNETSDK_API int NET_DVR_PlayBackByName(int login, const char *fileName, void *window);
HCNETSDK_API int NET_DVR_PlayBackByTime(int login, int channel, const HcTimeRecord *start, const HcTimeRecord *stop,
                                        void *window);
HCNETSDK_API int NET_DVR_GetFileByName(int login, const char *fileName, const char *localPath);
HCNETSDK_API HC_BOOL NET_DVR_SetPlayDataCallBack_V40(int play, HcPlayDataCallback callback, void *user);
HCNETSDK_API HC_BOOL NET_DVR_PlayBackControl_V40(int play, uint32_t code, const void *in, uint32_t inLength, void *out,
                                                 uint32_t *outLength);
HCNETSDK_API HC_BOOL NET_DVR_PlayBackControl(int play, uint32_t code, uint32_t in, uint32_t *out);
HCNETSDK_API int NET_DVR_GetDownloadPos(int download);
HCNETSDK_API HC_BOOL NET_DVR_StopPlayBack(int play);
HCNETSDK_API HC_BOOL NET_DVR_StopGetFile(int download);

#endif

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
// - No callback of a stream, talk or alarm channel runs once its stop or
//   close call (or the login's logout) has returned, unless that call was made
//   from inside the callback.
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
#pragma pack(pop)

enum {
    HC_COMMAND_ALARM = 0x1100,
    HC_COMMAND_ALARM_V30 = 0x4000,
    HC_CONFIG_TIME = 119,
    HC_LINK_SUB_STREAM = int32_t(0x80000000u)
};

enum HcError {
    HC_NOERROR = 0,
    HC_PASSWORD_ERROR = 1,
    HC_NOINIT = 3,
    HC_CHANNEL_ERROR = 4,
    HC_NETWORK_FAIL_CONNECT = 7,
    HC_NETWORK_SEND_ERROR = 8,
    HC_NETWORK_RECV_TIMEOUT = 10,
    HC_PARAMETER_ERROR = 17,
    HC_ORDER_ERROR = 12,
    HC_COMMAND_FAILED = 23,
    HC_NOT_FOUND = 29
};

typedef int (*HcMessageCallback)(int command, char *sender, char *record, uint32_t length, void *user);
typedef void (*HcRealDataCallback)(int stream, uint32_t dataType, uint8_t *data, uint32_t length, void *user);
typedef void (*HcVoiceCallback)(int talk, char *data, uint32_t length, uint8_t audioFlag, void *user);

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

#endif

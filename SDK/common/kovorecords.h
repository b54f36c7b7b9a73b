#ifndef KOVORECORDS_H
#define KOVORECORDS_H

// Records that cross the device-adapter interface. Every record keeps the byte
// layout the adapters and the main program agree on: little-endian 32-bit
// ints, fixed-size NUL-terminated texts, packed as listed. None of these
// records carries a pointer, so they are the same on 32 and 64 bits.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Device type codes (DevInfo::nDevType, SearchRow::nDevType).
enum KovoDeviceType {
    KOVO_DEV_DVR = 1,
    KOVO_DEV_IPC = 2,
    KOVO_DEV_ZT = 3,      // maker device whose type text contains "ZT"
    KOVO_DEV_NVR = 4,
    KOVO_DEV_HVR = 5,
    KOVO_DEV_DAHUA = 6,   // a class of the Dahua-style adapters
    KOVO_DEV_IVR = 7,
    KOVO_DEV_MVR = 8
};

// Login modes (last argument of Kovo_LoginDevice).
enum KovoLoginMode {
    KOVO_LOGIN_DIRECT = 0,
    KOVO_LOGIN_SERVER = 1,
    KOVO_LOGIN_P2P = 2,
    KOVO_LOGIN_PORTRELAY = 3
};

// Why a device refused a login (DevInfo::nLoginError); an adapter that cannot tell leaves 0.
enum KovoLoginError {
    KOVO_LOGIN_ERROR_UNKNOWN = 0,
    KOVO_LOGIN_ERROR_PASSWORD = 1,  // user name or password refused
    KOVO_LOGIN_ERROR_NO_ANSWER = 2, // the connection was taken, and the login not answered in time
    KOVO_LOGIN_ERROR_BUSY = 3,      // the device takes no more connections
    KOVO_LOGIN_ERROR_UNREACHABLE = 4 // no connection: refused (nothing listens at the port), or no way to the address
};

// Message kinds of Kovo_SetMessageCallback.
enum KovoMessageKind {
    KOVO_MSG_ALARM = 0,
    KOVO_MSG_DISCONNECT = 3,
    KOVO_MSG_DEVICE_EVENT = 10
};

// Alarm types carried by AlarmMsgCallback.
enum KovoAlarmType {
    KOVO_ALARM_INPUT = 0,
    KOVO_ALARM_MOTION = 1,
    KOVO_ALARM_VIDEO_BLIND = 2,
    KOVO_ALARM_VIDEO_LOSS = 3,
    KOVO_ALARM_DISK_FULL = 4,
    KOVO_ALARM_DISK_ERROR = 5
};

// PTZ codes of Kovo_SendPtzCtrl.
enum KovoPtzCode {
    KOVO_PTZ_TILT_UP = 0,
    KOVO_PTZ_TILT_DOWN = 1,
    KOVO_PTZ_PAN_LEFT = 2,
    KOVO_PTZ_PAN_RIGHT = 3,
    KOVO_PTZ_ZOOM_IN = 4,
    KOVO_PTZ_ZOOM_OUT = 5,
    KOVO_PTZ_FOCUS_NEAR = 6,
    KOVO_PTZ_FOCUS_FAR = 7,
    KOVO_PTZ_IRIS_OPEN = 8,
    KOVO_PTZ_IRIS_CLOSE = 9,
    KOVO_PTZ_READ_PRESETS = 10,
    KOVO_PTZ_GOTO_PRESET = 11,
    KOVO_PTZ_SET_PRESET = 12,
    KOVO_PTZ_CLEAR_PRESET = 13,
    KOVO_PTZ_RUN_TOUR = 14,
    KOVO_PTZ_UP_LEFT = 32,
    KOVO_PTZ_UP_RIGHT = 33,
    KOVO_PTZ_DOWN_LEFT = 34,
    KOVO_PTZ_DOWN_RIGHT = 35,
    KOVO_PTZ_READ_TOURS = 36,
    KOVO_PTZ_ADD_TOUR_POINT = 37,
    KOVO_PTZ_DEL_TOUR_POINT = 38,
    KOVO_PTZ_CLEAR_TOUR = 39,
    KOVO_PTZ_AUTO_FIRST = 40,   // 40 to 45 auto functions, 40 and 41 auto pan
    KOVO_PTZ_AUTO_LAST = 45,
    KOVO_PTZ_TRACK_START = 46,
    KOVO_PTZ_TRACK_STOP = 47,
    KOVO_PTZ_TRACK_RUN1 = 48,
    KOVO_PTZ_TRACK_RUN2 = 49,
    KOVO_PTZ_LIGHT = 53,
    KOVO_PTZ_WIPER = 54
};

// Record search types (RecordQuery::nRecordType).
enum KovoRecordType {
    KOVO_REC_ALARM = 1,
    KOVO_REC_MOTION = 2,
    KOVO_REC_SCHEDULED = 3,
    KOVO_REC_MANUAL = 4
};

enum {
    KOVO_SEARCH_MAX_ROWS = 100,   // rows of the array given to Kovo_SearchDevice
    KOVO_ALARM_CHANNELS = 32,     // one-byte channel flags of an alarm block
    KOVO_TALK_MAX_FORMATS = 68,
    KOVO_NAME_CHANNELS = 32,
    KOVO_IPCHAN_CHANNELS = 32,
    KOVO_IPCHAN_MAX_CONNECTIONS = 32
};

// In/out argument of Kovo_LoginDevice.
struct DevInfo {
    int32_t nChannels;       // video channels (analog plus IP)
    int32_t nAlarmIn;
    int32_t nAlarmOut;
    int32_t nDisks;          // for an NVR: the number of IP channels
    int32_t nIpChannels;
    int32_t nDevValue;
    int32_t nLoginError;     // 0 going in; a refused login may leave its KovoLoginError here
    int32_t nDevType;        // KovoDeviceType; -1 while unknown
    uint8_t byDevFlag2;      // passed in and read back, adapters leave it
    uint8_t byDevFlag1;
    uint8_t byReserved[2];
};

// A device's network block as its SDK reports it on a LAN search.
struct VG_CONFIG_NET_COMMON {
    uint8_t byHead[64];
    uint8_t byIp[4];          // first octet first
    uint8_t byMask[4];
    uint8_t byGateway[4];
    int32_t nPort2;
    int32_t nPort;
    uint8_t byRes84[4];
    int32_t nNetValue;
    uint8_t byRes92[17];
    char szMac[32];
    uint8_t byTail[3];
};

// One row of a LAN device search.
struct SearchRow {
    char szName[64];
    char szIp[32];
    char szUser[64];
    char szPassword[64];
    int32_t nPort;
    char szMac[40];
    int32_t nDevType;
    int32_t nFactory;
    VG_CONFIG_NET_COMMON net;
};

// Argument of Kovo_QueryRecrodFile.
struct RecordQuery {
    uint8_t bySearchFlag;
    uint8_t byDevFlag2;
    uint8_t byRes2[6];
    int32_t nLogin;
    int32_t nTag;             // caller's device id, echoed into every row
    int32_t nChannel;
    int32_t nStart;
    int32_t nEnd;
    int32_t nRecordType;      // KovoRecordType, any other value: all
    int32_t nMaxRows;
    int32_t nZero;
    uint8_t byReserved[256];
};

// One recording file of a search result.
struct RecordRow {
    int32_t nTag;
    uint8_t byZero;
    uint8_t byTypeAbove10;
    uint8_t byRecordType;
    uint8_t byChannel;
    uint8_t byZero8[4];
    int32_t nStart;
    int32_t nEnd;
    char szFileName[256];
    int32_t nFileSize;
    uint8_t byZero280[272];
};

// Argument of Kovo_SendPtzCtrl.
struct PtzParam {
    int32_t nValue0;          // tour number or a command's second value
    int32_t nValue1;          // speed, preset number or point value
    int32_t nValue2;          // dwell time or third value
    int32_t nTourSpeed;
    int32_t nPointIndex;
    uint8_t byStop;           // 1 stops the movement the code started
    uint8_t byFlag;
    uint8_t byReserved[2];
};

struct TalkFormat {
    int32_t nEncodeType;
    int32_t nBitsPerSample;
    int32_t nSampleRate;
    int32_t nReserved;
};

struct TalkFormatList {
    int32_t nCount;
    TalkFormat formats[KOVO_TALK_MAX_FORMATS];
};

struct ChannelNameEntry {
    int32_t nChannel;
    char szName[128];
};

struct ChannelNameBlock {
    ChannelNameEntry entries[KOVO_NAME_CHANNELS];
};

// Block of configuration command 41.
struct VG_NET_CONFIGURE {
    char szIp[20];
    char szMask[20];
    char szGateway[20];
    char szMac[32];
    int32_t nPort;
    int32_t nPort2;
    int32_t nNetValue;
    int32_t nValid;           // 1 in every block an adapter returns
    uint8_t bySwitch[4];
};

struct IpChannelConnection {
    int32_t nEnable;
    char szText4[32];
    char szText36[64];
    int32_t nValue100;
    char szName[32];
    char szAddress[32];
    int32_t nProtocol;
    int32_t nValue172;
    int32_t nValue176;
    uint8_t byRes180[12];
    int32_t nValue192;
    uint8_t byRes196[16];
};

struct IpChannelEntry {
    int32_t nValue0;
    uint8_t byRes4[4];
    int32_t nValue8;
    uint8_t byRes12[4];
    int32_t nValue16;
    int32_t nValue20;
    uint8_t byRes24[28];
    int32_t nConnections;     // at most KOVO_IPCHAN_MAX_CONNECTIONS
    IpChannelConnection connections[KOVO_IPCHAN_MAX_CONNECTIONS];
    int32_t deviceTime[8];    // year, month, day, weekday, hour, minute, second, one more
};

// Block of configuration command 49.
struct IpChannelBlock {
    int32_t nTotalSize;       // 219908
    IpChannelEntry channels[KOVO_IPCHAN_CHANNELS];
};

#pragma pack(pop)

static_assert(sizeof(DevInfo) == 36, "DevInfo layout");
static_assert(offsetof(DevInfo, nAlarmIn) == 4, "DevInfo layout");
static_assert(offsetof(DevInfo, nAlarmOut) == 8, "DevInfo layout");
static_assert(offsetof(DevInfo, nDisks) == 12, "DevInfo layout");
static_assert(offsetof(DevInfo, nIpChannels) == 16, "DevInfo layout");
static_assert(offsetof(DevInfo, nDevValue) == 20, "DevInfo layout");
static_assert(offsetof(DevInfo, nLoginError) == 24, "DevInfo layout");
static_assert(offsetof(DevInfo, nDevType) == 28, "DevInfo layout");
static_assert(offsetof(DevInfo, byDevFlag2) == 32, "DevInfo layout");
static_assert(offsetof(DevInfo, byDevFlag1) == 33, "DevInfo layout");
static_assert(offsetof(DevInfo, byReserved) == 34, "DevInfo layout");

static_assert(sizeof(VG_CONFIG_NET_COMMON) == 144, "VG_CONFIG_NET_COMMON layout");
static_assert(offsetof(VG_CONFIG_NET_COMMON, byIp) == 64, "VG_CONFIG_NET_COMMON layout");
static_assert(offsetof(VG_CONFIG_NET_COMMON, byMask) == 68, "VG_CONFIG_NET_COMMON layout");
static_assert(offsetof(VG_CONFIG_NET_COMMON, byGateway) == 72, "VG_CONFIG_NET_COMMON layout");
static_assert(offsetof(VG_CONFIG_NET_COMMON, nPort2) == 76, "VG_CONFIG_NET_COMMON layout");
static_assert(offsetof(VG_CONFIG_NET_COMMON, nPort) == 80, "VG_CONFIG_NET_COMMON layout");
static_assert(offsetof(VG_CONFIG_NET_COMMON, nNetValue) == 88, "VG_CONFIG_NET_COMMON layout");
static_assert(offsetof(VG_CONFIG_NET_COMMON, szMac) == 109, "VG_CONFIG_NET_COMMON layout");

static_assert(sizeof(SearchRow) == 420, "SearchRow layout");
static_assert(offsetof(SearchRow, szIp) == 64, "SearchRow layout");
static_assert(offsetof(SearchRow, szUser) == 96, "SearchRow layout");
static_assert(offsetof(SearchRow, szPassword) == 160, "SearchRow layout");
static_assert(offsetof(SearchRow, nPort) == 224, "SearchRow layout");
static_assert(offsetof(SearchRow, szMac) == 228, "SearchRow layout");
static_assert(offsetof(SearchRow, nDevType) == 268, "SearchRow layout");
static_assert(offsetof(SearchRow, nFactory) == 272, "SearchRow layout");
static_assert(offsetof(SearchRow, net) == 276, "SearchRow layout");

static_assert(sizeof(RecordQuery) == 296, "RecordQuery layout");
static_assert(offsetof(RecordQuery, byDevFlag2) == 1, "RecordQuery layout");
static_assert(offsetof(RecordQuery, nLogin) == 8, "RecordQuery layout");
static_assert(offsetof(RecordQuery, nTag) == 12, "RecordQuery layout");
static_assert(offsetof(RecordQuery, nChannel) == 16, "RecordQuery layout");
static_assert(offsetof(RecordQuery, nStart) == 20, "RecordQuery layout");
static_assert(offsetof(RecordQuery, nEnd) == 24, "RecordQuery layout");
static_assert(offsetof(RecordQuery, nRecordType) == 28, "RecordQuery layout");
static_assert(offsetof(RecordQuery, nMaxRows) == 32, "RecordQuery layout");
static_assert(offsetof(RecordQuery, nZero) == 36, "RecordQuery layout");
static_assert(offsetof(RecordQuery, byReserved) == 40, "RecordQuery layout");

static_assert(sizeof(RecordRow) == 552, "RecordRow layout");
static_assert(offsetof(RecordRow, byZero) == 4, "RecordRow layout");
static_assert(offsetof(RecordRow, byTypeAbove10) == 5, "RecordRow layout");
static_assert(offsetof(RecordRow, byRecordType) == 6, "RecordRow layout");
static_assert(offsetof(RecordRow, byChannel) == 7, "RecordRow layout");
static_assert(offsetof(RecordRow, byZero8) == 8, "RecordRow layout");
static_assert(offsetof(RecordRow, nStart) == 12, "RecordRow layout");
static_assert(offsetof(RecordRow, nEnd) == 16, "RecordRow layout");
static_assert(offsetof(RecordRow, szFileName) == 20, "RecordRow layout");
static_assert(offsetof(RecordRow, nFileSize) == 276, "RecordRow layout");
static_assert(offsetof(RecordRow, byZero280) == 280, "RecordRow layout");

static_assert(sizeof(PtzParam) == 24, "PtzParam layout");
static_assert(offsetof(PtzParam, nValue1) == 4, "PtzParam layout");
static_assert(offsetof(PtzParam, nValue2) == 8, "PtzParam layout");
static_assert(offsetof(PtzParam, nTourSpeed) == 12, "PtzParam layout");
static_assert(offsetof(PtzParam, nPointIndex) == 16, "PtzParam layout");
static_assert(offsetof(PtzParam, byStop) == 20, "PtzParam layout");
static_assert(offsetof(PtzParam, byFlag) == 21, "PtzParam layout");

static_assert(sizeof(TalkFormat) == 16, "TalkFormat layout");
static_assert(offsetof(TalkFormat, nBitsPerSample) == 4, "TalkFormat layout");
static_assert(offsetof(TalkFormat, nSampleRate) == 8, "TalkFormat layout");
static_assert(sizeof(TalkFormatList) == 1092, "TalkFormatList layout");
static_assert(offsetof(TalkFormatList, formats) == 4, "TalkFormatList layout");

static_assert(sizeof(ChannelNameEntry) == 132, "ChannelNameBlock layout");
static_assert(offsetof(ChannelNameEntry, szName) == 4, "ChannelNameBlock layout");
static_assert(sizeof(ChannelNameBlock) == 4224, "ChannelNameBlock layout");

static_assert(sizeof(VG_NET_CONFIGURE) == 112, "VG_NET_CONFIGURE layout");
static_assert(offsetof(VG_NET_CONFIGURE, szMask) == 20, "VG_NET_CONFIGURE layout");
static_assert(offsetof(VG_NET_CONFIGURE, szGateway) == 40, "VG_NET_CONFIGURE layout");
static_assert(offsetof(VG_NET_CONFIGURE, szMac) == 60, "VG_NET_CONFIGURE layout");
static_assert(offsetof(VG_NET_CONFIGURE, nPort) == 92, "VG_NET_CONFIGURE layout");
static_assert(offsetof(VG_NET_CONFIGURE, nPort2) == 96, "VG_NET_CONFIGURE layout");
static_assert(offsetof(VG_NET_CONFIGURE, nNetValue) == 100, "VG_NET_CONFIGURE layout");
static_assert(offsetof(VG_NET_CONFIGURE, nValid) == 104, "VG_NET_CONFIGURE layout");
static_assert(offsetof(VG_NET_CONFIGURE, bySwitch) == 108, "VG_NET_CONFIGURE layout");

static_assert(sizeof(IpChannelConnection) == 212, "IpChannelBlock layout");
static_assert(offsetof(IpChannelConnection, szText4) == 4, "IpChannelBlock layout");
static_assert(offsetof(IpChannelConnection, szText36) == 36, "IpChannelBlock layout");
static_assert(offsetof(IpChannelConnection, nValue100) == 100, "IpChannelBlock layout");
static_assert(offsetof(IpChannelConnection, szName) == 104, "IpChannelBlock layout");
static_assert(offsetof(IpChannelConnection, szAddress) == 136, "IpChannelBlock layout");
static_assert(offsetof(IpChannelConnection, nProtocol) == 168, "IpChannelBlock layout");
static_assert(offsetof(IpChannelConnection, nValue172) == 172, "IpChannelBlock layout");
static_assert(offsetof(IpChannelConnection, nValue176) == 176, "IpChannelBlock layout");
static_assert(offsetof(IpChannelConnection, nValue192) == 192, "IpChannelBlock layout");
static_assert(sizeof(IpChannelEntry) == 6872, "IpChannelBlock layout");
static_assert(offsetof(IpChannelEntry, nValue8) == 8, "IpChannelBlock layout");
static_assert(offsetof(IpChannelEntry, nValue16) == 16, "IpChannelBlock layout");
static_assert(offsetof(IpChannelEntry, nValue20) == 20, "IpChannelBlock layout");
static_assert(offsetof(IpChannelEntry, nConnections) == 52, "IpChannelBlock layout");
static_assert(offsetof(IpChannelEntry, connections) == 56, "IpChannelBlock layout");
static_assert(offsetof(IpChannelEntry, deviceTime) == 6840, "IpChannelBlock layout");
static_assert(sizeof(IpChannelBlock) == 219908, "IpChannelBlock layout");
static_assert(offsetof(IpChannelBlock, channels) == 4, "IpChannelBlock layout");

// Sizes of the configuration blocks that only the remote-configuration
// dialogs ask for; their inner layouts belong to those dialogs.
enum KovoConfigBlockSize {
    KOVO_CFG_SIZE_DEVICE_INFO = 576,     // command 31
    KOVO_CFG_SIZE_LIST = 20484,          // command 32
    KOVO_CFG_SIZE_CHANNEL_SETTINGS = 5384, // command 42
    KOVO_CFG_SIZE_CHANNEL_PARAMS = 9096, // commands 43, 44
    KOVO_CFG_SIZE_3204 = 3204,           // commands 45, 46
    KOVO_CFG_SIZE_DEVICE_TIME = 192,     // command 47
    KOVO_CFG_SIZE_GENERAL = 128,         // command 48
    KOVO_CFG_SIZE_CHANNEL_ENTRIES = 12672, // command 50
    KOVO_CFG_SIZE_9220 = 9220,           // command 52
    KOVO_CFG_SIZE_SCHEDULE = 42888,      // command 61
    KOVO_CFG_SIZE_SCHEDULE_BY_TYPE = 283408, // command 62
    KOVO_CFG_SIZE_CHANNEL_1360 = 87040,  // command 101
    KOVO_CFG_SIZE_FLAGS_110 = 16,        // command 110, channel 0
    KOVO_CFG_SIZE_BLOCK_110 = 3028,      // command 110, channel 2
    KOVO_CFG_SIZE_130 = 466228,          // command 130
    KOVO_CFG_SIZE_138 = 2500,            // command 138
    KOVO_CFG_SIZE_139 = 24               // command 139
};

#endif

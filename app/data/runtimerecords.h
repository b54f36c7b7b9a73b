#ifndef RUNTIMERECORDS_H
#define RUNTIMERECORDS_H

// Records of the data manager's run-time tables that are not part of the
// adapter interface. Their byte layouts are what devices, the PTZ module and
// preview.xml exchange, so they stay fixed.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One preset or one cruise point as the device delivers it. Only the preset
// number and the two point settings mean something to the data manager.
struct PTZ_PRESET_INFO {
    uint8_t byHead[2];
    uint8_t byPresetNo;      // the key of every lookup
    uint8_t byDwell;         // replaced by UpdatePtzPresetSettings
    uint8_t bySpeed;         // replaced by UpdatePtzPresetSettings
    uint8_t byRest[32];
};

enum {
    PTZ_MAX_PRESETS = 256,
    PTZ_MAX_CRUISES = 32,
    PTZ_MAX_CRUISE_POINTS = 64
};

struct PTZ_CRUISE_INFO {
    uint16_t wCruiseNo;
    uint16_t wPointCount;
    PTZ_PRESET_INFO points[PTZ_MAX_CRUISE_POINTS];
};

// A channel's presets as they travel between the PTZ module, the panel and
// the data manager.
struct PtzPresetList {
    uint8_t byUnused[4];
    int32_t nCount;
    PTZ_PRESET_INFO presets[PTZ_MAX_PRESETS];
};

// A channel's cruises.
struct PtzCruiseList {
    uint8_t byUnused[4];
    int32_t nCount;
    PTZ_CRUISE_INFO cruises[PTZ_MAX_CRUISES];
};

// The argument of one cruise-point operation.
struct PtzCruisePoint {
    uint8_t byUnused[2];
    uint16_t wCruiseNo;
    PTZ_PRESET_INFO point;
};

// Decoding information of one channel; the configuration module and
// preview.xml own everything after the channel.
struct DecodeInfoBlock {
    int32_t nDeviceId;
    int32_t nChannel;
    uint8_t byValues[268];
};

#pragma pack(pop)

// One loaded adapter, as the SDK list describes it (natural layout).
struct NetSdkInfo {
    uint8_t byLoaded;
    int32_t nFactory;
    char szInfo[256];
};

// The live state of a channel, set and read as one unit by the live-view module.
struct ChannelStateValues {
    int32_t values[4];
};

static_assert(sizeof(PTZ_PRESET_INFO) == 37, "PTZ_PRESET_INFO layout");
static_assert(offsetof(PTZ_PRESET_INFO, byPresetNo) == 2 && offsetof(PTZ_PRESET_INFO, byDwell) == 3 &&
              offsetof(PTZ_PRESET_INFO, bySpeed) == 4, "PTZ_PRESET_INFO layout");
static_assert(sizeof(PTZ_CRUISE_INFO) == 2372, "PTZ_CRUISE_INFO layout");
static_assert(offsetof(PtzPresetList, nCount) == 4 && offsetof(PtzPresetList, presets) == 8, "PtzPresetList layout");
static_assert(offsetof(PtzCruiseList, nCount) == 4 && offsetof(PtzCruiseList, cruises) == 8, "PtzCruiseList layout");
static_assert(sizeof(PtzCruisePoint) == 41 && offsetof(PtzCruisePoint, wCruiseNo) == 2 &&
              offsetof(PtzCruisePoint, point) == 4, "PtzCruisePoint layout");
static_assert(sizeof(DecodeInfoBlock) == 276, "DecodeInfoBlock layout");
static_assert(sizeof(NetSdkInfo) == 264 && offsetof(NetSdkInfo, nFactory) == 4 && offsetof(NetSdkInfo, szInfo) == 8,
              "NetSdkInfo layout");

#endif

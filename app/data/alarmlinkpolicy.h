#ifndef ALARMLINKPOLICY_H
#define ALARMLINKPOLICY_H

#include <cstdint>

// One linkage target of an alarm type link: a camera channel shown in an
// alarm pane for a stay time, optionally moved to a PTZ preset and shown on
// a TV-wall decoder output. A plain value, copied whole.
struct AlarmLinkPolicy
{
    int32_t DevID = 0;          // camera whose channel is linked
    int16_t Channel = 0;        // that camera's channel
    int16_t Prepoint = 0;       // PTZ preset, 0 none
    int16_t window = 0;         // alarm pane 0..8
    int32_t stayTime = 0;       // seconds
    int32_t Decoder = 0;        // decoder device id, 0 none
    int16_t DecoderChanner = 0; // decoder output channel

    // Within one type link a policy is known by its camera.
    bool Matches(int devId, int channel) const { return DevID == devId && Channel == static_cast<int16_t>(channel); }
};

#endif

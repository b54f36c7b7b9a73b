// PTZ of the Larch adapter: interface codes to the SDK's PTZ, preset, cruise
// and track calls, and the tour read-back of code 36.
#include "sdkhikconnect.h"

#include "debugout.h"

#include <cstdio>
#include <cstring>

// Translates without calling the SDK: the fields shared by several calls are filled first, then
// the branch for the code picks the call and its command number. An unknown code returns false and
// leaves *out untouched.
bool MapPtzCode(int code, const PtzParam &param, HikPtzCommand *out)
{
    HikPtzCommand c;
    // The interface's speed is halved and held within 1 to 7: 10 gives 5, 0 gives 1 and 255 gives
    // 7.
    int speed = param.nValue1 / 2;
    if (speed < 1)
        speed = 1;
    if (speed > 7)
        speed = 7;
    c.speed = speed;
    c.stop = param.byStop;
    c.tour = static_cast<uint8_t>(param.nValue0);
    // Points count from 0 in the interface and from 1 here, so index 0 becomes point 1.
    c.point = static_cast<uint8_t>(param.nPointIndex + 1);
    if (code >= 0 && code <= 3) {
        c.call = HikPtzCommand::ControlWithSpeed;
        // Codes 0 to 3 become commands 21 to 24; the two ranges below shift the same way, 4 to 9
        // onto 11 to 16 and 32 to 35 onto 25 to 28.
        c.command = 21 + code;
    } else if (code >= 4 && code <= 9) {
        c.call = HikPtzCommand::ControlWithSpeed;
        c.command = 11 + (code - 4);
    } else if (code >= 32 && code <= 35) {
        c.call = HikPtzCommand::ControlWithSpeed;
        c.command = 25 + (code - 32);
    } else if (code == 40 || code == 41) {
        c.call = HikPtzCommand::ControlWithSpeed;
        c.command = 29;
        // Start and stop are separate codes here, so the code decides the flag and byStop is
        // ignored. Codes 53 and 54 work the same way.
        c.stop = code == 41 ? 1 : 0;
    } else if (code == 53 || code == 54) {
        c.call = HikPtzCommand::ControlWithSpeed;
        // Only the low byte of nValue0 is looked at: 1 selects command 3, everything else command
        // 2.
        c.command = static_cast<uint8_t>(param.nValue0) == 1 ? 3 : 2;
        c.stop = code == 54 ? 1 : 0;
    } else if (code == 11 || code == 12 || code == 13) {
        c.call = HikPtzCommand::Preset;
        c.command = code == 11 ? 39 : code == 12 ? 8 : 9;
        c.value = param.nValue1;
    } else if (code == 14) {
        c.call = HikPtzCommand::Cruise;
        c.command = param.byStop ? 38 : 37;
        c.point = 0;
        c.value = 0;
    } else if (code == 37) {
        c.call = HikPtzCommand::CruiseAddPoint;
        c.command = 30;
    } else if (code == 38) {
        c.call = HikPtzCommand::Cruise;
        c.command = 33;
        c.value = param.nValue1;
    } else if (code == 46 || code == 47) {
        c.call = HikPtzCommand::Track;
        c.command = code == 46 ? 34 : 35;
    } else if (code == 48) {
        // Starting is a track command, but stopping goes out as an ordinary control command with
        // the stop flag set, the same one code 49 sends.
        c.command = 36;
        if (param.byStop == 1) {
            c.call = HikPtzCommand::Control;
            c.command = 21;
            c.stop = 1;
        } else {
            c.call = HikPtzCommand::Track;
        }
    } else if (code == 49) {
        c.call = HikPtzCommand::Control;
        c.command = 21;
        c.stop = 1;
    } else if (code == 36) {
        c.call = HikPtzCommand::ReadTours;
    } else {
        return false;
    }
    *out = c;
    return true;
}

bool SDKHIKConnect::Kovo_SendPtzCtrl(int hLogin, int nChannel, int nPtzCode, PtzParam *pParam, void *pOut, int,
                                     bool)
{
    char line[64];
    std::snprintf(line, sizeof line, "PtzCmdCtrl-----------%d", nPtzCode);
    OutputDebugText(SdkLog(), line);
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1)
        return false;
    LoginRecord record;
    if (!FindLogin(sdkLogin, &record))
        return false;
    // Commands go out on the channel's open live stream; without one there is
    // nothing to steer with.
    const int sdkStream = (nChannel >= 0 && nChannel < 64) ? record.streamHandles[nChannel] : -1;
    if (sdkStream < 0)
        return false;
    PtzParam param;
    // A caller may pass no parameters; the mapping then works on zeros, which means speed 1 and
    // point 1.
    std::memset(&param, 0, sizeof param);
    if (pParam)
        param = *pParam;
    HikPtzCommand command;
    if (!MapPtzCode(nPtzCode, param, &command))
        return false;
    // The channel number matters only for reading tours, since the other calls address the stream
    // handle. A channel that cannot be mapped is passed on as given.
    int sdkChannel = SdkChannel(&record, nChannel);
    if (sdkChannel < 0)
        sdkChannel = nChannel;
    // Adding a point takes three calls with a value each, so it is handled here; SendPtz has no
    // case for it and would return false. If the first call is refused, the other two are not
    // sent.
    if (command.call == HikPtzCommand::CruiseAddPoint) {
        const uint8_t tour = uint8_t(command.tour), point = uint8_t(command.point);
        if (!m_sdk.NET_DVR_PTZCruise(sdkStream, 30, tour, point, uint16_t(param.nValue1)))
            return false;
        m_sdk.NET_DVR_PTZCruise(sdkStream, 31, tour, point, uint16_t(param.nValue2));
        return m_sdk.NET_DVR_PTZCruise(sdkStream, 32, tour, point, uint16_t(param.nTourSpeed)) != 0;
    }
    return SendPtz(sdkStream, sdkChannel, command, pOut);
}

bool SDKHIKConnect::SendPtz(int sdkStream, int sdkChannel, const HikPtzCommand &c, void *pOut)
{
    switch (c.call) {
    case HikPtzCommand::ControlWithSpeed: {
        const bool ok = m_sdk.NET_DVR_PTZControlWithSpeed(sdkStream, uint32_t(c.command), uint32_t(c.stop),
                                                          uint32_t(c.speed)) != 0;
        if (!ok) {
            char line[48];
            // The error is read right after the failed call, before another SDK call can replace
            // it.
            std::snprintf(line, sizeof line, "lError%u", m_sdk.NET_DVR_GetLastError());
            OutputDebugText(SdkLog(), line);
        }
        return ok;
    }
    case HikPtzCommand::Control:
        return m_sdk.NET_DVR_PTZControl(sdkStream, uint32_t(c.command), uint32_t(c.stop)) != 0;
    case HikPtzCommand::Preset:
        return m_sdk.NET_DVR_PTZPreset(sdkStream, uint32_t(c.command), uint32_t(c.value)) != 0;
    case HikPtzCommand::Cruise:
        return m_sdk.NET_DVR_PTZCruise(sdkStream, uint32_t(c.command), uint8_t(c.tour), uint8_t(c.point),
                                       uint16_t(c.value)) != 0;
    case HikPtzCommand::Track:
        return m_sdk.NET_DVR_PTZTrack(sdkStream, uint32_t(c.command)) != 0;
    case HikPtzCommand::ReadTours:
        return pOut && ReadTours(sdkStream, sdkChannel, static_cast<unsigned char *>(pOut));
    default:
        return false;
    }
}

// Fills one record of TOUR_RECORD_SIZE bytes per tour, so pOut must have room for TOUR_COUNT of
// them. The record of a tour that cannot be read keeps the bytes the caller had there.
bool SDKHIKConnect::ReadTours(int sdkStream, int sdkChannel, unsigned char *pOut)
{
    bool ok = false;
    for (int r = 1; r <= TOUR_COUNT; ++r) {
        HcCruiseRecord cruise;
        std::memset(&cruise, 0, sizeof cruise);
        ok = m_sdk.NET_DVR_GetPTZCruise(sdkStream, sdkChannel, r, &cruise) != 0;
        if (!ok)
            continue;
        unsigned char *tour = pOut + (r - 1) * TOUR_RECORD_SIZE;
        tour[9] = static_cast<unsigned char>(r);
        int points = 0;
        // A point with preset 0 ends the list. Each point takes 37 bytes, of which four are
        // written: point 2 lands in bytes 87 to 90 of its record.
        for (int i = 0; i < 32 && cruise.points[i].preset != 0; ++i, ++points) {
            tour[13 + 37 * i] = static_cast<unsigned char>(i);
            tour[14 + 37 * i] = cruise.points[i].preset;
            tour[15 + 37 * i] = cruise.points[i].speed;
            tour[16 + 37 * i] = cruise.points[i].dwell;
        }
        tour[10] = static_cast<unsigned char>(points);
    }
    return ok;
}

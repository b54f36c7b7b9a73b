// PTZ of the Spruce adapter: interface codes to TEKSDK's PTZ, preset, cruise
// and track calls, all on the login with the channel counted from 1.
#include "sdktekconnect.h"

#include "debugout.h"

#include <cstdio>
#include <cstring>

bool MapPtzCode(int code, const PtzParam &param, TekPtzCommand *out)
{
    TekPtzCommand c;
    c.stop = param.byStop;
    if (code >= 0 && code <= 3) {
        c.command = 21 + code;          // up, down, left, right
    } else if (code >= 4 && code <= 9) {
        c.command = 11 + (code - 4);    // zoom, focus, iris
    } else if (code >= 32 && code <= 35) {
        c.command = 25 + (code - 32);   // diagonals
    } else {
        switch (code) {
        case 40:
        case 41: c.command = 29; c.stop = code == 41 ? 1 : 0; break;   // auto pan
        case 53:
        case 54: c.command = uint8_t(param.nValue0) == 1 ? 3 : 2; c.stop = code == 54 ? 1 : 0; break;
        case 11: c.command = 39; break;   // go to preset
        case 12: c.command = 8; break;    // set preset
        case 13: c.command = 9; break;    // clear preset
        case 14: c.command = 37; break;   // run a tour (38 stops it: by the stop byte when sent)
        case 37: c.command = 30; break;   // add a tour point
        case 38: c.command = 33; break;   // delete a tour point
        case 46: c.command = 34; break;   // track: start recording
        case 47: c.command = 35; break;   // track: stop recording
        case 48:
            if (param.byStop == 1) {
                c.command = 21;
                c.stop = 1;
            } else {
                c.command = 36;
            }
            break;
        case 49: c.command = 36; break;   // track: run, with the caller's stop byte
        default: return false;
        }
    }
    *out = c;
    return true;
}

bool SDKTekConnect::Kovo_SendPtzCtrl(int hLogin, int nChannel, int nPtzCode, PtzParam *pParam, void *, int, bool)
{
    char line[64];
    std::snprintf(line, sizeof line, "PtzCmdCtrl-----------%d", nPtzCode);
    OutputDebugText(SdkLog(), line);
    const int sdkLogin = m_pool.ToSdkHandle(hLogin, CHandlePool::KindLogin);
    if (sdkLogin == -1)
        return false;
    if (nPtzCode == 36)
        return false;   // tours are not read back from this make
    PtzParam param;
    std::memset(&param, 0, sizeof param);
    if (pParam)
        param = *pParam;
    TekPtzCommand c;
    if (!MapPtzCode(nPtzCode, param, &c))
        return false;
    const int channel = nChannel + 1;
    const uint8_t tour = static_cast<uint8_t>(param.nValue0);
    const uint8_t point = static_cast<uint8_t>(param.nPointIndex + 1);
    if ((c.command >= 2 && c.command <= 7) || (c.command >= 11 && c.command <= 29)) {
        int speed = param.nValue1 / 2;
        if (speed < 1)
            speed = 1;
        if (speed > 7)
            speed = 7;
        return m_sdk.TEK_PTZControlWithSpeed_EX(sdkLogin, channel, uint32_t(c.command), uint32_t(c.stop),
                                                uint32_t(speed)) != 0;
    }
    switch (c.command) {
    case 34:
    case 35:
    case 36:
        return m_sdk.TEK_PTZTrack_EX(sdkLogin, channel, uint32_t(c.command)) != 0;
    case 39:
    case 8:
    case 9:
        return m_sdk.TEK_PTZPreset_EX(sdkLogin, channel, uint32_t(c.command), uint32_t(param.nValue1)) != 0;
    case 30:
        if (!m_sdk.TEK_PTZCruise_EX(sdkLogin, channel, 30, tour, point, uint16_t(param.nValue1)))
            return false;
        m_sdk.TEK_PTZCruise_EX(sdkLogin, channel, 31, tour, point, uint16_t(param.nValue2));
        return m_sdk.TEK_PTZCruise_EX(sdkLogin, channel, 32, tour, point, uint16_t(param.nTourSpeed)) != 0;
    case 33:
        return m_sdk.TEK_PTZCruise_EX(sdkLogin, channel, 33, tour, point, uint16_t(param.nValue1)) != 0;
    case 37:
        return m_sdk.TEK_PTZCruise_EX(sdkLogin, channel, param.byStop ? 38 : 37, tour, 0, 0) != 0;
    default:
        return false;
    }
}

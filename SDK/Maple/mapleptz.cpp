// PTZ of Maple and Cedar: interface codes to the SDK's commands and values.
#include "sdkdahuaconnect.h"

// Above 10 the SDK's numbers mostly run one behind: 11 to 15 become 10 to 14 and 37 to 49 become
// 36 to 48, while 0 to 9 and 32 to 35 stay. The gaps, such as 10, 16 and 36, give -1.
int MapPtzCode(int code)
{
    if (code >= 0 && code <= 9)
        return code;
    if (code >= 11 && code <= 15)
        return code - 1;
    if (code >= 32 && code <= 35)
        return code;
    if (code >= 37 && code <= 49)
        return code - 1;
    return -1;
}

bool SDKDahuaConnect::Kovo_SendPtzCtrl(int hLogin, int nChannel, int nPtzCode, PtzParam *pParam, void *, int, bool)
{
    const int command = MapPtzCode(nPtzCode);
    if (command < 0 || !pParam)
        return false;
    int value1 = pParam->nValue0;
    int value2 = pParam->nValue1;
    int value3 = pParam->nValue2;
    int stop = pParam->byStop;
    if (command <= 9) {
        // Halves the value and keeps it at 1 or more: 0 becomes 1 and 15 becomes 8. Commands 32 to
        // 35 below need the same number in value1 too.
        value2 = value2 / 2 + 1;
    } else if (command >= 32 && command <= 35) {
        value2 = value2 / 2 + 1;
        value1 = value2;
    } else if (command == 13) {
        // Interface code 14 arrives here as 13. Its on or off state travels in value3, so the stop
        // flag is cleared after it has been read.
        value3 = stop == 0 ? 76 : 96;
        stop = 0;
    }
    // These commands, from codes 12, 13, 37, 38 and 39, are sent twice; the second call alone
    // decides the result.
    if (command == 11 || command == 12 || command == 36 || command == 37 || command == 38)
        m_sdk.Ptz(hLogin, nChannel, uint32_t(command), value1, value2, value3, stop);
    return m_sdk.Ptz(hLogin, nChannel, uint32_t(command), value1, value2, value3, stop) != 0;
}

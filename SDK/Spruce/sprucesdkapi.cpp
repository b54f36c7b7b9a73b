/*
 * Fills the two tables of SDK function pointers by looking each function up by name in a loaded
 * library. Every entry is paired with a local fallback of the same signature, which stands in when
 * the library or the function is missing. The fallbacks answer as a failed call would, so the
 * adapter calls through the tables without null checks.
 */
#include "sprucesdkapi.h"

#include "bindsymbol.h"

namespace {

// What a missing library answers: failure everywhere.
TEK_BOOL FailVoid() { return 0; }
TEK_BOOL FailTwo(uint32_t, uint32_t) { return 0; }
TEK_BOOL FailReconnect(uint32_t, TEK_BOOL) { return 0; }
// A login handle fails as -1, where the TEK_BOOL calls fail as 0.
int FailLogin(const char *, uint16_t, const char *, const char *, TekDeviceRecord *) { return -1; }
TEK_BOOL FailHandle(int) { return 0; }
uint32_t NoLastError() { return TEK_ERR_NONE; }
TEK_BOOL NoMessageCallback(TekMessageCallback, void *) { return 0; }
int FailRealPlay(int, const TekClientRecord *, void *, void *, int) { return -1; }
TEK_BOOL FailDataCallback(int, TekDataCallback, void *) { return 0; }
TEK_BOOL FailKeyFrame(int, int) { return 0; }
TEK_BOOL FailPtzSpeed(int, int, uint32_t, uint32_t, uint32_t) { return 0; }
TEK_BOOL FailPreset(int, int, uint32_t, uint32_t) { return 0; }
TEK_BOOL FailCruise(int, int, uint32_t, uint8_t, uint8_t, uint16_t) { return 0; }
TEK_BOOL FailTrack(int, int, uint32_t) { return 0; }
int FailStart(DadFoundCallback, void *) { return 0; }
// The 0 makes Kovo_SearchDevice return false.
int FailStop() { return 0; }

// The looked-up string is made from the member's own name, so table member and exported symbol
// must be spelled alike.
#define BIND(lib, api, name, fallback) BindSdkSymbol("Spruce", lib, #name, &fallback, &api.name)

} // namespace

TekSdkApi BindTekSdk(void *library)
{
    // The members start uninitialised: one without its BIND line would hold a garbage pointer.
    TekSdkApi api;
    BIND(library, api, TEK_Init, FailVoid);
    BIND(library, api, TEK_SetConnectTime, FailTwo);
    BIND(library, api, TEK_SetReconnect, FailReconnect);
    BIND(library, api, TEK_Cleanup, FailVoid);
    BIND(library, api, TEK_Login, FailLogin);
    BIND(library, api, TEK_Logout, FailHandle);
    // Older libraries lack it: their refusals go without a reason.
    BIND(library, api, TEK_GetLastError, NoLastError);
    // Older libraries lack it too: their lost connections are only retried by the SDK, the program is not told.
    BIND(library, api, TEK_SetMessageCallBack, NoMessageCallback);
    BIND(library, api, TEK_RealPlay, FailRealPlay);
    BIND(library, api, TEK_StopRealPlay, FailHandle);
    BIND(library, api, TEK_SetStandardDataCallBack, FailDataCallback);
    BIND(library, api, TEK_MakeKeyFrame, FailKeyFrame);
    BIND(library, api, TEK_MakeKeyFrameSub, FailKeyFrame);
    BIND(library, api, TEK_PTZControlWithSpeed_EX, FailPtzSpeed);
    BIND(library, api, TEK_PTZPreset_EX, FailPreset);
    BIND(library, api, TEK_PTZCruise_EX, FailCruise);
    BIND(library, api, TEK_PTZTrack_EX, FailTrack);
    return api;
}

DadsApi BindDads(void *library)
{
    DadsApi api;
    BIND(library, api, DAD_StartService, FailStart);
    BIND(library, api, DAD_StopService, FailStop);
    return api;
}

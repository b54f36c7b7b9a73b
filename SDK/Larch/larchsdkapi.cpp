#include "larchsdkapi.h"

#include "bindsymbol.h"

namespace {

// What a missing library answers: failure everywhere.
HC_BOOL FailInit() { return 0; }
HC_BOOL FailCleanup() { return 0; }
HC_BOOL FailConnectTime(uint32_t, uint32_t) { return 0; }
HC_BOOL FailReconnect(uint32_t, HC_BOOL) { return 0; }
// Lets an error lookup after a failed call report that the SDK was not initialised.
uint32_t FailLastError() { return HC_NOINIT; }
// Functions that hand out a handle fail with -1, because callers test for a negative value and 0
// can be a real handle.
int FailLogin(const char *, uint16_t, const char *, const char *, HcDeviceRecord *) { return -1; }
// Shared by the functions that take just a handle and return a success flag, such as logout and
// the stop and close calls.
HC_BOOL FailHandle(int) { return 0; }
int FailSetupAlarm(int) { return -1; }
HC_BOOL FailMessageCallback(HcMessageCallback, void *) { return 0; }
HC_BOOL FailExceptionCallback(uint32_t, void *, HcExceptionCallback, void *) { return 0; }
int FailRealPlay(int, const HcClientRecord *) { return -1; }
HC_BOOL FailDataCallback(int, HcRealDataCallback, void *) { return 0; }
HC_BOOL FailKeyFrame(int, int) { return 0; }
int FailVoice(int, HcVoiceCallback, void *) { return -1; }
HC_BOOL FailVoiceSend(int, const char *, uint32_t) { return 0; }
HC_BOOL FailPtzSpeed(int, uint32_t, uint32_t, uint32_t) { return 0; }
// Serves both the plain control and the preset call, which have the same parameters.
HC_BOOL FailPtz(int, uint32_t, uint32_t) { return 0; }
HC_BOOL FailTrack(int, uint32_t) { return 0; }
HC_BOOL FailCruise(int, uint32_t, uint8_t, uint8_t, uint16_t) { return 0; }
HC_BOOL FailGetCruise(int, int, int, HcCruiseRecord *) { return 0; }
HC_BOOL FailConfig(int, uint32_t, int, const void *, uint32_t) { return 0; }
int FailFindFile(int, int, uint32_t, const HcTimeRecord *, const HcTimeRecord *) { return -1; }
// Neither a file nor a busy answer, so the record query's loop ends at once instead of waiting for
// its limit.
int FailFindNext(int, HcFindData *) { return HC_FILE_EXCEPTION; }
int FailPlayByName(int, const char *, void *) { return -1; }
int FailPlayByTime(int, int, const HcTimeRecord *, const HcTimeRecord *, void *) { return -1; }
int FailGetFile(int, const char *, const char *) { return -1; }
HC_BOOL FailPlayDataCallback(int, HcPlayDataCallback, void *) { return 0; }
HC_BOOL FailPlayControlV40(int, uint32_t, const void *, uint32_t, void *, uint32_t *) { return 0; }
HC_BOOL FailPlayControl(int, uint32_t, uint32_t, uint32_t *) { return 0; }
// Lies outside 0 to 100, so PollDownload reports no progress for it.
int FailDownloadPos(int) { return -1; }
// For this library 0 is the failure answer, unlike the -1 of the handle functions above.
int FailSadpStart(SadpFoundCallback, int, void *) { return 0; }
int FailSadpStop() { return 0; }

#define BIND(lib, api, name, fallback) BindSdkSymbol("Larch", lib, #name, &fallback, &api.name)

} // namespace

// The table is returned by value and holds plain pointers into the library, so the library must
// stay loaded for as long as the table is used.
HcNetSdkApi BindHcNetSdk(void *library)
{
    // Not initialised, so each field of the struct needs its own line below; a field added without
    // one would hold a garbage pointer.
    HcNetSdkApi api;
    BIND(library, api, NET_DVR_Init, FailInit);
    BIND(library, api, NET_DVR_Cleanup, FailCleanup);
    BIND(library, api, NET_DVR_SetConnectTime, FailConnectTime);
    BIND(library, api, NET_DVR_SetReconnect, FailReconnect);
    BIND(library, api, NET_DVR_GetLastError, FailLastError);
    BIND(library, api, NET_DVR_Login_V30, FailLogin);
    BIND(library, api, NET_DVR_Logout, FailHandle);
    BIND(library, api, NET_DVR_SetupAlarmChan, FailSetupAlarm);
    BIND(library, api, NET_DVR_CloseAlarmChan, FailHandle);
    BIND(library, api, NET_DVR_SetDVRMessageCallBack, FailMessageCallback);
    // Older libraries lack it: their lost connections are only retried by the SDK, the program is not told.
    BIND(library, api, NET_DVR_SetExceptionCallBack_V30, FailExceptionCallback);
    BIND(library, api, NET_DVR_RealPlay, FailRealPlay);
    BIND(library, api, NET_DVR_StopRealPlay, FailHandle);
    BIND(library, api, NET_DVR_SetRealDataCallBack, FailDataCallback);
    BIND(library, api, NET_DVR_MakeKeyFrame, FailKeyFrame);
    BIND(library, api, NET_DVR_MakeKeyFrameSub, FailKeyFrame);
    BIND(library, api, NET_DVR_StartVoiceCom, FailVoice);
    BIND(library, api, NET_DVR_StopVoiceCom, FailHandle);
    BIND(library, api, NET_DVR_VoiceComSendData, FailVoiceSend);
    BIND(library, api, NET_DVR_PTZControlWithSpeed, FailPtzSpeed);
    BIND(library, api, NET_DVR_PTZControl, FailPtz);
    BIND(library, api, NET_DVR_PTZPreset, FailPtz);
    BIND(library, api, NET_DVR_PTZCruise, FailCruise);
    BIND(library, api, NET_DVR_PTZTrack, FailTrack);
    BIND(library, api, NET_DVR_GetPTZCruise, FailGetCruise);
    BIND(library, api, NET_DVR_SetDVRConfig, FailConfig);
    BIND(library, api, NET_DVR_FindFile, FailFindFile);
    BIND(library, api, NET_DVR_FindNextFile_V30, FailFindNext);
    BIND(library, api, NET_DVR_FindClose_V30, FailHandle);
    BIND(library, api, NET_DVR_PlayBackByName, FailPlayByName);
    BIND(library, api, NET_DVR_PlayBackByTime, FailPlayByTime);
    BIND(library, api, NET_DVR_GetFileByName, FailGetFile);
    BIND(library, api, NET_DVR_SetPlayDataCallBack_V40, FailPlayDataCallback);
    BIND(library, api, NET_DVR_PlayBackControl_V40, FailPlayControlV40);
    BIND(library, api, NET_DVR_PlayBackControl, FailPlayControl);
    BIND(library, api, NET_DVR_GetDownloadPos, FailDownloadPos);
    BIND(library, api, NET_DVR_StopPlayBack, FailHandle);
    BIND(library, api, NET_DVR_StopGetFile, FailHandle);
    return api;
}

// Bound apart from the main SDK, so a missing discovery library leaves the other table's functions
// working.
SadpApi BindSadp(void *library)
{
    SadpApi api;
    BIND(library, api, SADP_Start_V30, FailSadpStart);
    BIND(library, api, SADP_Stop, FailSadpStop);
    return api;
}

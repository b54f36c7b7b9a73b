#ifndef LARCHSDKAPI_H
#define LARCHSDKAPI_H

// The HCNetSDK and Sadp functions Larch calls, bound by name from
// libHCNetSDK.so and libSadp.so beside the plug-in. Tests fill the tables
// with a scripted SDK instead.

#include "hcnetsdk.h"
#include "sadp.h"

// Each field takes its type from the SDK header's own declaration, so a changed signature shows up
// as a compile error at the binding. The leading colons name the global function, not the field of
// the same name. decltype does not evaluate its operand, so naming the functions here needs no
// linking against the library.
struct HcNetSdkApi {
    decltype(&::NET_DVR_Init) NET_DVR_Init;
    decltype(&::NET_DVR_Cleanup) NET_DVR_Cleanup;
    decltype(&::NET_DVR_SetConnectTime) NET_DVR_SetConnectTime;
    decltype(&::NET_DVR_SetReconnect) NET_DVR_SetReconnect;
    decltype(&::NET_DVR_GetLastError) NET_DVR_GetLastError;
    decltype(&::NET_DVR_Login_V30) NET_DVR_Login_V30;
    decltype(&::NET_DVR_Logout) NET_DVR_Logout;
    decltype(&::NET_DVR_SetupAlarmChan) NET_DVR_SetupAlarmChan;
    decltype(&::NET_DVR_CloseAlarmChan) NET_DVR_CloseAlarmChan;
    decltype(&::NET_DVR_SetDVRMessageCallBack) NET_DVR_SetDVRMessageCallBack;
    decltype(&::NET_DVR_SetExceptionCallBack_V30) NET_DVR_SetExceptionCallBack_V30;
    decltype(&::NET_DVR_RealPlay) NET_DVR_RealPlay;
    decltype(&::NET_DVR_StopRealPlay) NET_DVR_StopRealPlay;
    decltype(&::NET_DVR_SetRealDataCallBack) NET_DVR_SetRealDataCallBack;
    decltype(&::NET_DVR_MakeKeyFrame) NET_DVR_MakeKeyFrame;
    decltype(&::NET_DVR_MakeKeyFrameSub) NET_DVR_MakeKeyFrameSub;
    decltype(&::NET_DVR_StartVoiceCom) NET_DVR_StartVoiceCom;
    decltype(&::NET_DVR_StopVoiceCom) NET_DVR_StopVoiceCom;
    decltype(&::NET_DVR_VoiceComSendData) NET_DVR_VoiceComSendData;
    decltype(&::NET_DVR_PTZControlWithSpeed) NET_DVR_PTZControlWithSpeed;
    decltype(&::NET_DVR_PTZControl) NET_DVR_PTZControl;
    decltype(&::NET_DVR_PTZPreset) NET_DVR_PTZPreset;
    decltype(&::NET_DVR_PTZCruise) NET_DVR_PTZCruise;
    decltype(&::NET_DVR_PTZTrack) NET_DVR_PTZTrack;
    decltype(&::NET_DVR_GetPTZCruise) NET_DVR_GetPTZCruise;
    decltype(&::NET_DVR_SetDVRConfig) NET_DVR_SetDVRConfig;
    decltype(&::NET_DVR_FindFile) NET_DVR_FindFile;
    decltype(&::NET_DVR_FindNextFile_V30) NET_DVR_FindNextFile_V30;
    decltype(&::NET_DVR_FindClose_V30) NET_DVR_FindClose_V30;
    decltype(&::NET_DVR_PlayBackByName) NET_DVR_PlayBackByName;
    decltype(&::NET_DVR_PlayBackByTime) NET_DVR_PlayBackByTime;
    decltype(&::NET_DVR_GetFileByName) NET_DVR_GetFileByName;
    decltype(&::NET_DVR_SetPlayDataCallBack_V40) NET_DVR_SetPlayDataCallBack_V40;
    decltype(&::NET_DVR_PlayBackControl_V40) NET_DVR_PlayBackControl_V40;
    decltype(&::NET_DVR_PlayBackControl) NET_DVR_PlayBackControl;
    decltype(&::NET_DVR_GetDownloadPos) NET_DVR_GetDownloadPos;
    decltype(&::NET_DVR_StopPlayBack) NET_DVR_StopPlayBack;
    decltype(&::NET_DVR_StopGetFile) NET_DVR_StopGetFile;
};

// Kept separate because it comes from a library of its own, which can be absent while the main SDK
// is present.
struct SadpApi {
    decltype(&::SADP_Start_V30) SADP_Start_V30;
    decltype(&::SADP_Stop) SADP_Stop;
};

// Binds every function of the library (null: not loaded). A function that
// is missing is replaced by one that fails, so the adapter never calls null.
HcNetSdkApi BindHcNetSdk(void *library);
// Takes the handle of the discovery library, not the one given to BindHcNetSdk.
SadpApi BindSadp(void *library);

#endif

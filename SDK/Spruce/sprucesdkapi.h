#ifndef SPRUCESDKAPI_H
#define SPRUCESDKAPI_H

// The TEKSDK and libdads functions Spruce calls, bound by name from
// libTEKSDK.so and libdads.so beside the plug-in. Tests fill the tables with
// a scripted SDK instead.

#include "dads.h"
#include "teksdk.h"

struct TekSdkApi {
    decltype(&::TEK_Init) TEK_Init;
    decltype(&::TEK_SetConnectTime) TEK_SetConnectTime;
    decltype(&::TEK_SetReconnect) TEK_SetReconnect;
    decltype(&::TEK_Cleanup) TEK_Cleanup;
    decltype(&::TEK_Login) TEK_Login;
    decltype(&::TEK_Logout) TEK_Logout;
    decltype(&::TEK_GetLastError) TEK_GetLastError;
    decltype(&::TEK_SetMessageCallBack) TEK_SetMessageCallBack;
    decltype(&::TEK_RealPlay) TEK_RealPlay;
    decltype(&::TEK_StopRealPlay) TEK_StopRealPlay;
    decltype(&::TEK_SetStandardDataCallBack) TEK_SetStandardDataCallBack;
    decltype(&::TEK_MakeKeyFrame) TEK_MakeKeyFrame;
    decltype(&::TEK_MakeKeyFrameSub) TEK_MakeKeyFrameSub;
    decltype(&::TEK_PTZControlWithSpeed_EX) TEK_PTZControlWithSpeed_EX;
    decltype(&::TEK_PTZPreset_EX) TEK_PTZPreset_EX;
    decltype(&::TEK_PTZCruise_EX) TEK_PTZCruise_EX;
    decltype(&::TEK_PTZTrack_EX) TEK_PTZTrack_EX;
};

struct DadsApi {
    decltype(&::DAD_StartService) DAD_StartService;
    decltype(&::DAD_StopService) DAD_StopService;
};

// Binds every function of the library (null: not loaded). A function that is
// missing is replaced by one that fails, so the adapter never calls null.
TekSdkApi BindTekSdk(void *library);
DadsApi BindDads(void *library);

#endif

#ifndef DHSDKAPI_H
#define DHSDKAPI_H

// The dhnetsdk / netsdk functions Maple and Cedar call, bound through the library's ordinal table by the ordinal
// numbers they have there. Tests fill the table with a scripted SDK instead.

#include "dhnetsdk.h"

struct DhNetSdkApi {
    DhInitFn Init;                        // 1
    DhCleanupFn Cleanup;                  // 2
    DhLoginFn Login;                      // 5
    DhHandleFn Logout;                    // 6
    DhMessageCallbackFn SetMessageCallback;   // 7
    DhHandleFn StopListen;                // 9
    DhHandleFn StopRealPlay;              // 12
    DhQueryRecordsFn QueryRecords;        // 22
    DhPausePlaybackFn PausePlayback;      // 24
    DhSeekPlaybackFn SeekPlayback;        // 25
    DhHandleFn StopPlayback;              // 26
    DhDownloadFileFn DownloadFile;        // 32
    DhDataCallbackFn SetDataCallback;     // 20
    DhKeyFrameFn MakeKeyFrame;            // 63
    DhGetConfigFn GetConfig;              // 72
    DhSetConfigFn SetConfig;              // 73
    DhIoControlFn IoControl;              // 77
    DhHandleFn AliveAck;                  // 79
    DhQueryStateFn QueryState;            // 83
    DhHandleFn StartListen;               // 85
    DhRealPlayFn RealPlay;                // 88
    DhLastErrorFn LastError;              // 90
    DhPlaybackFileFn PlaybackFile;        // 91
    DhPlaybackTimeFn PlaybackTime;        // 92
    DhStartTalkFn StartTalk;              // 93
    DhTalkSendFn TalkSend;                // 95
    DhHandleFn StopTalk;                  // 99
    DhPtzFn Ptz;                          // 103
    DhDeviceModeFn SetDeviceMode;         // 120
    DhNetTimingFn SetNetTiming;           // 133
    DhStartSearchFn StartSearch;          // 213
    DhHandleFn StopSearch;                // 214
};

// Binds every function through the library's table (null library: none). A function the table lacks is replaced by
// one that fails, so the adapter never calls null.
DhNetSdkApi BindDhNetSdk(void *library);

#endif

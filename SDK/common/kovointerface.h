#ifndef KOVOINTERFACE_H
#define KOVOINTERFACE_H

// The device-adapter interface: the flat C functions every adapter plug-in
// exports, the callbacks it calls and, for the main program's binding layer,
// one function-pointer type per export (PFN_<export name>), bound with dlsym
// by the export's exact name.
//
// Handles are 32-bit ints chosen by the adapter; 0 means failure. Buffers the
// caller passes stay the caller's and are used only during the call; buffers
// handed to a callback stay the adapter's and are valid only until it returns.
// Booleans are one byte (C++ bool).

#include "kovorecords.h"

#include <type_traits>

// The exports stay visible in plug-ins built with hidden visibility; on the
// main program's side these are declarations only.
#define KOVO_API __attribute__((visibility("default")))

// ---- callbacks -------------------------------------------------------------

// Live data, once per block, on the SDK's receive thread. The data type is
// the SDK's own frame type, passed unchanged to the play library.
typedef void (*RealDataCallback)(int hStream, int nDataType, unsigned char *pData, int nLen, void *pUser);
// Device audio of a talk, once per block.
typedef void (*TalkDataCallback)(int hTalk, unsigned char *pData, int nLen, unsigned char byAudioFlag, void *pUser);
// Playback data; returns non-zero when the block was accepted.
typedef int (*PlayDataCallback)(int hPlay, int nDataType, unsigned char *pData, int nLen, void *pUser);
// Playback or download progress; position -1 means finished.
typedef void (*PlayPosCallback)(int hHandle, int nTotal, int nPos, void *pUser);
// Exactly once per started record search, on the adapter's search thread;
// count -1 means the search failed and the rows must not be read.
typedef void (*RecordQueryCallback)(RecordRow *pRows, int nCount, void *pUser);
// Message kind 0: alarm type and the 32 one-byte channel flags of its row.
typedef void (*AlarmMsgCallback)(int hLogin, int nAlarmType, unsigned char *pFlags, int nLen, void *pUser);
// Message kind 3: the connection of a login was lost; two SDK values passed through.
typedef void (*DisconnectCallback)(int hLogin, int nValue1, int nValue2, void *pUser);
// Message kind 10: registered by the main program, delivered by no adapter.
typedef void (*DeviceEventCallback)(int nValue1, int nValue2, void *pUser);

// ---- exports (in export-table order) ---------------------------------------

extern "C" {

KOVO_API bool Kovo_InitSDK(int nFactory);
KOVO_API void Kovo_UnInitSDK();
KOVO_API int Kovo_LoginDevice(const char *szAddress, int nPort, const char *szUser, const char *szPassword,
                              DevInfo *pInfo, int nMode);
KOVO_API int Kovo_Logout(int hLogin);
KOVO_API int Kovo_StartRealPlay(int hLogin, int nChannel, int nStreamType, int nReserved,
                                RealDataCallback cbData, void *pUser, int *pError);
KOVO_API bool Kovo_StopRealPlay(int hStream, int nParam1, int nParam2);
KOVO_API int Kovo_StartTalk(int hLogin, TalkFormat *pFormat, TalkDataCallback cbTalk, void *pUser);
KOVO_API int Kovo_StopTalk(int hTalk, int nParam);
KOVO_API int Kovo_SendTalkData(int hTalk, unsigned char *pData, int nLen);
KOVO_API bool Kovo_GetDevConfig(int hLogin, int nCommand, int nChannel, void *pInput, void *pOutput,
                                int nWaitMs, int nSubType, bool bRaw);
KOVO_API bool Kovo_SetDevConfig(int hLogin, int nCommand, int nChannel, void *pBuffer, int nMode, bool bRaw);
KOVO_API bool Kovo_MakeKeyFrame(int hLogin, int nChannel, int nStreamType);
KOVO_API bool Kovo_SendPtzCtrl(int hLogin, int nChannel, int nPtzCode, PtzParam *pParam, void *pOut,
                               int nFlag, bool bFlag);
KOVO_API int Kovo_QueryRecrodFile(RecordQuery *pQuery, RecordQueryCallback cbResult, void *pUser);
KOVO_API int Kovo_PlaybackByRecordFile(int hLogin, int nChannel, RecordRow *pRow, PlayPosCallback cbPos,
                                       PlayDataCallback cbData, void *pUser);
KOVO_API int Kovo_DownLoadByRecordFile(int hLogin, int nChannel, RecordRow *pRow, const char *szLocalPath,
                                       PlayPosCallback cbPos, void *pUser);
KOVO_API int Kovo_PlaybackByTime(int hLogin, int nChannel, int nStart, int nEnd, PlayPosCallback cbPos,
                                 PlayDataCallback cbData, void *pUser, int nReserved);
KOVO_API bool Kovo_PlaybackControl(int hPlay, int nDirection, int nLevel, int nParam1, int nParam2);
KOVO_API bool Kovo_PausePlayback(int hPlay, int nParam1, int nParam2, bool bPause);
KOVO_API bool Kovo_StopPlayback(int hPlay, int nParam1, int nParam2);
KOVO_API bool Kovo_StopDownLoad(int hDownload, int nParam1, int nParam2);
KOVO_API bool Kovo_SeekPlayBack(int hPlay, int nSeconds, int nOffset, int nParam1, int nParam2);
// pRows is an array of KOVO_SEARCH_MAX_ROWS rows.
KOVO_API bool Kovo_SearchDevice(SearchRow *pRows, int *pCount, int nWaitMs);
// pCallback is an AlarmMsgCallback (kind 0), DisconnectCallback (3) or
// DeviceEventCallback (10), cast to void*; null stops that kind.
// Clearing or replacing a callback waits until a call of the old one that is
// running on an SDK thread has returned (a call from inside the callback
// itself does not wait), so the caller may then free its user value. Never
// clear or replace a callback while holding a lock that the callback takes:
// the callback would wait for the lock and the clearing for the callback.
KOVO_API void Kovo_SetMessageCallback(int nKind, void *pCallback, void *pUser);
KOVO_API bool Kovo_SynDeviceTime(int hLogin);
KOVO_API bool Kovo_IoControl(int hLogin, int nIoType, void *pData, int nSize);
KOVO_API bool KOVO_InitP2PServerAddress(const char *szAddress, int nPort, const char *szUser,
                                        const char *szPassword, int nKind);
// Rowan only.
KOVO_API int KOVO_AudioEnableSend(int hStream, bool bEnable);
// Rowan only.
KOVO_API int KOVO_SetConfigOverNet(int nKind, int nChannel, VG_CONFIG_NET_COMMON *pBlock, int nSize, int nWaitMs);

} // extern "C"

// ---- function-pointer types for binding by name -----------------------------

typedef bool (*PFN_Kovo_InitSDK)(int);
typedef void (*PFN_Kovo_UnInitSDK)();
typedef int (*PFN_Kovo_LoginDevice)(const char *, int, const char *, const char *, DevInfo *, int);
typedef int (*PFN_Kovo_Logout)(int);
typedef int (*PFN_Kovo_StartRealPlay)(int, int, int, int, RealDataCallback, void *, int *);
typedef bool (*PFN_Kovo_StopRealPlay)(int, int, int);
typedef int (*PFN_Kovo_StartTalk)(int, TalkFormat *, TalkDataCallback, void *);
typedef int (*PFN_Kovo_StopTalk)(int, int);
typedef int (*PFN_Kovo_SendTalkData)(int, unsigned char *, int);
typedef bool (*PFN_Kovo_GetDevConfig)(int, int, int, void *, void *, int, int, bool);
typedef bool (*PFN_Kovo_SetDevConfig)(int, int, int, void *, int, bool);
typedef bool (*PFN_Kovo_MakeKeyFrame)(int, int, int);
typedef bool (*PFN_Kovo_SendPtzCtrl)(int, int, int, PtzParam *, void *, int, bool);
typedef int (*PFN_Kovo_QueryRecrodFile)(RecordQuery *, RecordQueryCallback, void *);
typedef int (*PFN_Kovo_PlaybackByRecordFile)(int, int, RecordRow *, PlayPosCallback, PlayDataCallback, void *);
typedef int (*PFN_Kovo_DownLoadByRecordFile)(int, int, RecordRow *, const char *, PlayPosCallback, void *);
typedef int (*PFN_Kovo_PlaybackByTime)(int, int, int, int, PlayPosCallback, PlayDataCallback, void *, int);
typedef bool (*PFN_Kovo_PlaybackControl)(int, int, int, int, int);
typedef bool (*PFN_Kovo_PausePlayback)(int, int, int, bool);
typedef bool (*PFN_Kovo_StopPlayback)(int, int, int);
typedef bool (*PFN_Kovo_StopDownLoad)(int, int, int);
typedef bool (*PFN_Kovo_SeekPlayBack)(int, int, int, int, int);
typedef bool (*PFN_Kovo_SearchDevice)(SearchRow *, int *, int);
typedef void (*PFN_Kovo_SetMessageCallback)(int, void *, void *);
typedef bool (*PFN_Kovo_SynDeviceTime)(int);
typedef bool (*PFN_Kovo_IoControl)(int, int, void *, int);
typedef bool (*PFN_KOVO_InitP2PServerAddress)(const char *, int, const char *, const char *, int);
typedef int (*PFN_KOVO_AudioEnableSend)(int, bool);
typedef int (*PFN_KOVO_SetConfigOverNet)(int, int, VG_CONFIG_NET_COMMON *, int, int);

// The export names in export-table order (ordinals 1 to 29); the last two
// are Rowan's own, the other adapters export the first 27.
#define KOVO_EXPORT_NAMES \
    "Kovo_InitSDK", "Kovo_UnInitSDK", "Kovo_LoginDevice", "Kovo_Logout", "Kovo_StartRealPlay", \
    "Kovo_StopRealPlay", "Kovo_StartTalk", "Kovo_StopTalk", "Kovo_SendTalkData", "Kovo_GetDevConfig", \
    "Kovo_SetDevConfig", "Kovo_MakeKeyFrame", "Kovo_SendPtzCtrl", "Kovo_QueryRecrodFile", \
    "Kovo_PlaybackByRecordFile", "Kovo_DownLoadByRecordFile", "Kovo_PlaybackByTime", "Kovo_PlaybackControl", \
    "Kovo_PausePlayback", "Kovo_StopPlayback", "Kovo_StopDownLoad", "Kovo_SeekPlayBack", "Kovo_SearchDevice", \
    "Kovo_SetMessageCallback", "Kovo_SynDeviceTime", "Kovo_IoControl", "KOVO_InitP2PServerAddress", \
    "KOVO_AudioEnableSend", "KOVO_SetConfigOverNet"

enum { KOVO_EXPORT_COUNT = 29, KOVO_COMMON_EXPORT_COUNT = 27 };

// Each binding type matches its export exactly.
static_assert(std::is_same<decltype(&Kovo_InitSDK), PFN_Kovo_InitSDK>::value, "Kovo_InitSDK");
static_assert(std::is_same<decltype(&Kovo_UnInitSDK), PFN_Kovo_UnInitSDK>::value, "Kovo_UnInitSDK");
static_assert(std::is_same<decltype(&Kovo_LoginDevice), PFN_Kovo_LoginDevice>::value, "Kovo_LoginDevice");
static_assert(std::is_same<decltype(&Kovo_Logout), PFN_Kovo_Logout>::value, "Kovo_Logout");
static_assert(std::is_same<decltype(&Kovo_StartRealPlay), PFN_Kovo_StartRealPlay>::value, "Kovo_StartRealPlay");
static_assert(std::is_same<decltype(&Kovo_StopRealPlay), PFN_Kovo_StopRealPlay>::value, "Kovo_StopRealPlay");
static_assert(std::is_same<decltype(&Kovo_StartTalk), PFN_Kovo_StartTalk>::value, "Kovo_StartTalk");
static_assert(std::is_same<decltype(&Kovo_StopTalk), PFN_Kovo_StopTalk>::value, "Kovo_StopTalk");
static_assert(std::is_same<decltype(&Kovo_SendTalkData), PFN_Kovo_SendTalkData>::value, "Kovo_SendTalkData");
static_assert(std::is_same<decltype(&Kovo_GetDevConfig), PFN_Kovo_GetDevConfig>::value, "Kovo_GetDevConfig");
static_assert(std::is_same<decltype(&Kovo_SetDevConfig), PFN_Kovo_SetDevConfig>::value, "Kovo_SetDevConfig");
static_assert(std::is_same<decltype(&Kovo_MakeKeyFrame), PFN_Kovo_MakeKeyFrame>::value, "Kovo_MakeKeyFrame");
static_assert(std::is_same<decltype(&Kovo_SendPtzCtrl), PFN_Kovo_SendPtzCtrl>::value, "Kovo_SendPtzCtrl");
static_assert(std::is_same<decltype(&Kovo_QueryRecrodFile), PFN_Kovo_QueryRecrodFile>::value, "Kovo_QueryRecrodFile");
static_assert(std::is_same<decltype(&Kovo_PlaybackByRecordFile), PFN_Kovo_PlaybackByRecordFile>::value, "Kovo_PlaybackByRecordFile");
static_assert(std::is_same<decltype(&Kovo_DownLoadByRecordFile), PFN_Kovo_DownLoadByRecordFile>::value, "Kovo_DownLoadByRecordFile");
static_assert(std::is_same<decltype(&Kovo_PlaybackByTime), PFN_Kovo_PlaybackByTime>::value, "Kovo_PlaybackByTime");
static_assert(std::is_same<decltype(&Kovo_PlaybackControl), PFN_Kovo_PlaybackControl>::value, "Kovo_PlaybackControl");
static_assert(std::is_same<decltype(&Kovo_PausePlayback), PFN_Kovo_PausePlayback>::value, "Kovo_PausePlayback");
static_assert(std::is_same<decltype(&Kovo_StopPlayback), PFN_Kovo_StopPlayback>::value, "Kovo_StopPlayback");
static_assert(std::is_same<decltype(&Kovo_StopDownLoad), PFN_Kovo_StopDownLoad>::value, "Kovo_StopDownLoad");
static_assert(std::is_same<decltype(&Kovo_SeekPlayBack), PFN_Kovo_SeekPlayBack>::value, "Kovo_SeekPlayBack");
static_assert(std::is_same<decltype(&Kovo_SearchDevice), PFN_Kovo_SearchDevice>::value, "Kovo_SearchDevice");
static_assert(std::is_same<decltype(&Kovo_SetMessageCallback), PFN_Kovo_SetMessageCallback>::value, "Kovo_SetMessageCallback");
static_assert(std::is_same<decltype(&Kovo_SynDeviceTime), PFN_Kovo_SynDeviceTime>::value, "Kovo_SynDeviceTime");
static_assert(std::is_same<decltype(&Kovo_IoControl), PFN_Kovo_IoControl>::value, "Kovo_IoControl");
static_assert(std::is_same<decltype(&KOVO_InitP2PServerAddress), PFN_KOVO_InitP2PServerAddress>::value, "KOVO_InitP2PServerAddress");
static_assert(std::is_same<decltype(&KOVO_AudioEnableSend), PFN_KOVO_AudioEnableSend>::value, "KOVO_AudioEnableSend");
static_assert(std::is_same<decltype(&KOVO_SetConfigOverNet), PFN_KOVO_SetConfigOverNet>::value, "KOVO_SetConfigOverNet");

#endif

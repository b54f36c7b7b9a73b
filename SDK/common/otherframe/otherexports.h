/*
 * One macro expands to the complete set of plug-in entry points for a given adapter class. A call
 * enters through a plain function, fetches the adapter from CAdapterSlot and passes its arguments
 * on in the same order, and the member's result goes back unchanged. No export keeps the adapter
 * pointer between calls, so each one works with what the slot gives at that moment. Nothing is
 * checked or locked here, so null pointers and bad handles reach the adapter as they came.
 * Kovo_UnInitSDK is the only export that also releases the slot.
 */
#ifndef OTHEREXPORTS_H
#define OTHEREXPORTS_H

// The 27 exports of an other-make adapter plug-in, each a one-line forwarder
// to the plug-in's adapter object. One source file of the plug-in says
//   KOVO_OTHER_MAKE_EXPORTS(SDKHIKConnect)
// where the class has the member of each export's name, a static Create() (a shared pointer)
// and Kovo_UnInitSDK() (its SDK clean-up, run before the object goes).

#include "adapterslot.h"
#include "kovointerface.h"

// The expansion defines ordinary, non-inline functions, so it belongs at namespace scope in a
// single source file; a second use in the same plug-in would define them twice. Each line but the
// last must end in a backslash, and a // comment inside would swallow the rest of the macro,
// because lines are joined before comments are removed. Export and member share one spelling, so a
// name must be changed in both. In Kovo_UnInitSDK the member runs before ReleaseAdapter, while the
// slot still has its adapter. KOVO_InitP2PServerAddress returns false without fetching an adapter,
// so the class needs no such member.
#define KOVO_OTHER_MAKE_EXPORTS(Adapter) \
    bool Kovo_InitSDK(int nFactory) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_InitSDK(nFactory); \
    } \
    int Kovo_LoginDevice(const char *szAddress, int nPort, const char *szUser, const char *szPassword, DevInfo *pInfo, int nMode) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_LoginDevice(szAddress, nPort, szUser, szPassword, pInfo, nMode); \
    } \
    int Kovo_Logout(int hLogin) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_Logout(hLogin); \
    } \
    int Kovo_StartRealPlay(int hLogin, int nChannel, int nStreamType, int nReserved, RealDataCallback cbData, void *pUser, int *pError) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_StartRealPlay(hLogin, nChannel, nStreamType, nReserved, cbData, pUser, pError); \
    } \
    bool Kovo_StopRealPlay(int hStream, int nParam1, int nParam2) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_StopRealPlay(hStream, nParam1, nParam2); \
    } \
    int Kovo_StartTalk(int hLogin, TalkFormat *pFormat, TalkDataCallback cbTalk, void *pUser) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_StartTalk(hLogin, pFormat, cbTalk, pUser); \
    } \
    int Kovo_StopTalk(int hTalk, int nParam) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_StopTalk(hTalk, nParam); \
    } \
    int Kovo_SendTalkData(int hTalk, unsigned char *pData, int nLen) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_SendTalkData(hTalk, pData, nLen); \
    } \
    bool Kovo_GetDevConfig(int hLogin, int nCommand, int nChannel, void *pInput, void *pOutput, int nWaitMs, int nSubType, bool bRaw) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_GetDevConfig(hLogin, nCommand, nChannel, pInput, pOutput, nWaitMs, nSubType, bRaw); \
    } \
    bool Kovo_SetDevConfig(int hLogin, int nCommand, int nChannel, void *pBuffer, int nMode, bool bRaw) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_SetDevConfig(hLogin, nCommand, nChannel, pBuffer, nMode, bRaw); \
    } \
    bool Kovo_MakeKeyFrame(int hLogin, int nChannel, int nStreamType) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_MakeKeyFrame(hLogin, nChannel, nStreamType); \
    } \
    bool Kovo_SendPtzCtrl(int hLogin, int nChannel, int nPtzCode, PtzParam *pParam, void *pOut, int nFlag, bool bFlag) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_SendPtzCtrl(hLogin, nChannel, nPtzCode, pParam, pOut, nFlag, bFlag); \
    } \
    int Kovo_QueryRecrodFile(RecordQuery *pQuery, RecordQueryCallback cbResult, void *pUser) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_QueryRecrodFile(pQuery, cbResult, pUser); \
    } \
    int Kovo_PlaybackByRecordFile(int hLogin, int nChannel, RecordRow *pRow, PlayPosCallback cbPos, PlayDataCallback cbData, void *pUser) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_PlaybackByRecordFile(hLogin, nChannel, pRow, cbPos, cbData, pUser); \
    } \
    int Kovo_DownLoadByRecordFile(int hLogin, int nChannel, RecordRow *pRow, const char *szLocalPath, PlayPosCallback cbPos, void *pUser) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_DownLoadByRecordFile(hLogin, nChannel, pRow, szLocalPath, cbPos, pUser); \
    } \
    int Kovo_PlaybackByTime(int hLogin, int nChannel, int nStart, int nEnd, PlayPosCallback cbPos, PlayDataCallback cbData, void *pUser, int nReserved) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_PlaybackByTime(hLogin, nChannel, nStart, nEnd, cbPos, cbData, pUser, nReserved); \
    } \
    bool Kovo_PlaybackControl(int hPlay, int nDirection, int nLevel, int nParam1, int nParam2) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_PlaybackControl(hPlay, nDirection, nLevel, nParam1, nParam2); \
    } \
    bool Kovo_PausePlayback(int hPlay, int nParam1, int nParam2, bool bPause) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_PausePlayback(hPlay, nParam1, nParam2, bPause); \
    } \
    bool Kovo_StopPlayback(int hPlay, int nParam1, int nParam2) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_StopPlayback(hPlay, nParam1, nParam2); \
    } \
    bool Kovo_StopDownLoad(int hDownload, int nParam1, int nParam2) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_StopDownLoad(hDownload, nParam1, nParam2); \
    } \
    bool Kovo_SeekPlayBack(int hPlay, int nSeconds, int nOffset, int nParam1, int nParam2) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_SeekPlayBack(hPlay, nSeconds, nOffset, nParam1, nParam2); \
    } \
    bool Kovo_SearchDevice(SearchRow *pRows, int *pCount, int nWaitMs) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_SearchDevice(pRows, pCount, nWaitMs); \
    } \
    void Kovo_SetMessageCallback(int nKind, void *pCallback, void *pUser) \
    { \
        CAdapterSlot<Adapter>::GetAdapter()->Kovo_SetMessageCallback(nKind, pCallback, pUser); \
    } \
    bool Kovo_SynDeviceTime(int hLogin) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_SynDeviceTime(hLogin); \
    } \
    bool Kovo_IoControl(int hLogin, int nIoType, void *pData, int nSize) \
    { \
        return CAdapterSlot<Adapter>::GetAdapter()->Kovo_IoControl(hLogin, nIoType, pData, nSize); \
    } \
    void Kovo_UnInitSDK() \
    { \
        CAdapterSlot<Adapter>::GetAdapter()->Kovo_UnInitSDK(); \
        CAdapterSlot<Adapter>::ReleaseAdapter(); \
    } \
    bool KOVO_InitP2PServerAddress(const char *, int, const char *, const char *, int) \
    { \
        return false; \
    }

#endif

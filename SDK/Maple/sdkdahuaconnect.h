#ifndef SDKDAHUACONNECT_H
#define SDKDAHUACONNECT_H

// The adapter object of Maple and Cedar: the device-adapter interface over the Dahua-style network SDK, bound by
// ordinal. Handles are the SDK's own. Every live stream has a PlayStream in the stream table, which frames the SDK's
// vendor stream for the data callback. Maple and Cedar differ only where Variant says.

#include "dhsdkapi.h"
#include "framesplitapi.h"
#include "kovointerface.h"
#include "messagecallbacks.h"
#include "recordqueryrunner.h"
#include "searchrowtable.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class PlayStream;

// The SDK command of an interface PTZ code, or -1 for a code that is not sent.
int MapPtzCode(int code);
// Device type of a LAN search row from the SDK's type text: "IP" 2, "MIX" or "HVR" 5, "NVS" or "NVR" 4, else 1.
int DeviceTypeFromText(const char *text);
// Device type of a login from the SDK's type code.
int DahuaDeviceType(int typeCode);

class SDKDahuaConnect
{
public:
    enum Variant { Maple, Cedar };
    enum { MAPLE_FACTORY = 3, CEDAR_FACTORY = 11 };
    typedef std::function<const FramesplitApi *()> FramesplitProvider;

    SDKDahuaConnect(Variant variant, const DhNetSdkApi &sdk, FramesplitProvider framesplit,
                    const std::string &searchPassword);
    ~SDKDahuaConnect();
    SDKDahuaConnect(const SDKDahuaConnect &) = delete;
    SDKDahuaConnect &operator=(const SDKDahuaConnect &) = delete;

    // The plug-in's object: the SDK bound beside the plug-in, settings from <plug-in name>.ini there.
    static std::shared_ptr<SDKDahuaConnect> Create();

    bool Kovo_InitSDK(int nFactory);
    void Kovo_UnInitSDK();
    int Kovo_LoginDevice(const char *szAddress, int nPort, const char *szUser, const char *szPassword,
                         DevInfo *pInfo, int nMode);
    int Kovo_Logout(int hLogin);
    int Kovo_StartRealPlay(int hLogin, int nChannel, int nStreamType, int nReserved, RealDataCallback cbData,
                           void *pUser, int *pError);
    bool Kovo_StopRealPlay(int hStream, int nParam1, int nParam2);
    int Kovo_StartTalk(int hLogin, TalkFormat *pFormat, TalkDataCallback cbTalk, void *pUser);
    int Kovo_StopTalk(int hTalk, int nParam);
    int Kovo_SendTalkData(int hTalk, unsigned char *pData, int nLen);
    bool Kovo_GetDevConfig(int hLogin, int nCommand, int nChannel, void *pInput, void *pOutput, int nWaitMs,
                           int nSubType, bool bRaw);
    bool Kovo_SetDevConfig(int hLogin, int nCommand, int nChannel, void *pBuffer, int nMode, bool bRaw);
    bool Kovo_MakeKeyFrame(int hLogin, int nChannel, int nStreamType);
    bool Kovo_SendPtzCtrl(int hLogin, int nChannel, int nPtzCode, PtzParam *pParam, void *pOut, int nFlag,
                          bool bFlag);
    int Kovo_QueryRecrodFile(RecordQuery *pQuery, RecordQueryCallback cbResult, void *pUser);
    int Kovo_PlaybackByRecordFile(int hLogin, int nChannel, RecordRow *pRow, PlayPosCallback cbPos,
                                  PlayDataCallback cbData, void *pUser);
    int Kovo_DownLoadByRecordFile(int hLogin, int nChannel, RecordRow *pRow, const char *szLocalPath,
                                  PlayPosCallback cbPos, void *pUser);
    int Kovo_PlaybackByTime(int hLogin, int nChannel, int nStart, int nEnd, PlayPosCallback cbPos,
                            PlayDataCallback cbData, void *pUser, int nReserved);
    bool Kovo_PlaybackControl(int, int, int, int, int) { return true; }
    bool Kovo_PausePlayback(int hPlay, int nParam1, int nParam2, bool bPause);
    bool Kovo_StopPlayback(int hPlay, int nParam1, int nParam2);
    bool Kovo_StopDownLoad(int hDownload, int nParam1, int nParam2);
    bool Kovo_SeekPlayBack(int hPlay, int nSeconds, int nOffset, int nParam1, int nParam2);
    bool Kovo_SearchDevice(SearchRow *pRows, int *pCount, int nWaitMs);
    void Kovo_SetMessageCallback(int nKind, void *pCallback, void *pUser);
    bool Kovo_SynDeviceTime(int) { return false; }
    bool Kovo_IoControl(int hLogin, int nIoType, void *pData, int nSize);

    // Tests give the progress threads of later downloads a clock (seconds) and step of their own.
    void SetDownloadProgressTiming(std::function<int64_t()> clock, unsigned long stepMs);

    int Factory() const { return m_variant == Cedar ? CEDAR_FACTORY : MAPLE_FACTORY; }
    int StreamCount() const;

    // The SDK's callbacks; user is the adapter.
    static void SdkDisconnectCallback(int login, char *address, int port, void *user);
    static int OnAlarmMessage(int command, int login, char *buffer, uint32_t length, char *address, int port,
                              void *user);
    static int OnStreamData(int stream, uint32_t dataType, uint8_t *data, uint32_t length, void *user);
    static void OnSearchFound(const DhSearchRecord *device, void *user);
    static void OnPlaybackPosition(int handle, int total, int position, void *user);
    // The record-query worker: ordinal 22 into rows, then the query's callback once.
    static void QueryRecordWorker(void *context, const RecordQuery &query, RecordQueryCallback callback, void *user);

private:
    bool GetChannelNames(int hLogin, int nChannel, void *pOutput);
    bool GetTalkFormats(int hLogin, void *pOutput);
    bool GetNetConfig(int hLogin, void *pOutput);
    bool SetNetConfig(int hLogin, const unsigned char *block, int nMode);
    void AddSearchRow(const DhSearchRecord &device);
    PlayStream *NewPlayStream();
    // Starts a playback with start (an SDK call giving the handle) and enters playStream under it; 0 (playStream
    // freed) when the SDK refuses.
    int EnterPlayback(PlayStream *playStream, const std::function<int()> &start);
    bool StopPlaybackHandle(int handle);

    const Variant m_variant;
    DhNetSdkApi m_sdk;
    FramesplitProvider m_framesplit;
    const std::string m_searchPassword;

    CMessageCallbacks m_callbacks;
    CSearchRowTable m_rows;
    std::mutex m_searchLock;   // one LAN search at a time

    mutable std::mutex m_streamLock;
    std::map<int, PlayStream *> m_streams;
    // The login of each live stream in m_streams: a logout ends the login's streams in the SDK, and their entries
    // go with it (a stop after it is refused and would leave them behind).
    std::map<int, int> m_liveLogins;
    // Held while a playback starts: data of a handle not in the table yet waits for it instead of being lost.
    std::mutex m_startLock;
    CRecordQueryRunner m_query;
    std::function<int64_t()> m_progressClock;
    unsigned long m_progressStepMs = 1000;
};

#endif

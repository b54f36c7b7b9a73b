#ifndef SDKHIKCONNECT_H
#define SDKHIKCONNECT_H

// Larch's adapter object: the device-adapter interface over the Hikvision-style
// network SDK and its LAN search library. Handles come from the frame's pool
// (1000 to 1999); logins and live streams each keep a table keyed by the SDK's
// own handle, each under its own lock, so SDK callbacks can look them up while
// other threads log in, log out, start and stop.

#include "downloadpoller.h"
#include "earlylosses.h"
#include "handlepool.h"
#include "kovointerface.h"
#include "larchsdkapi.h"
#include "messagecallbacks.h"
#include "playbacktable.h"
#include "recordqueryrunner.h"
#include "searchrowtable.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// How one interface PTZ code goes to the SDK.
struct HikPtzCommand {
    enum Call { None, ControlWithSpeed, Control, Preset, Cruise, CruiseAddPoint, Track, ReadTours };
    Call call = None;
    int command = 0;
    int stop = 0;
    int speed = 0;       // ControlWithSpeed
    int value = 0;       // Preset: preset; Cruise: preset (or 0)
    int tour = 0;
    int point = 0;
};

// Interface PTZ code and parameters to the SDK call; false for a code Larch
// does not send.
bool MapPtzCode(int code, const PtzParam &param, HikPtzCommand *out);
// Device type from the SDK's type code; search answers also know the long codes.
int HikDeviceType(int typeCode, bool fromSearch);
// Alarm record of command 0x1100 or 0x4000 to the interface's 32 channel
// flags; returns the alarm type. Only the first length bytes are read.
int ParseAlarmRecord(int command, const uint8_t *record, uint32_t length, unsigned char flags[KOVO_ALARM_CHANNELS]);
// SDK file type a record query asks for, from the interface's record type.
uint32_t HikFileTypeOf(int recordType);
// Interface record type of a found file's SDK type.
uint8_t RecordTypeOfHikFile(int fileType);
// Playing speed as a power of two from the program's speed step (fast side 1:
// level 0-3 is 1x to 8x; fast side 0: level 1-3 is 1/2 to 1/8, 0 is 1x);
// false for any other step.
bool HikSpeedOf(int fastSide, int level, int *speed);
// One search row from a Sadp record.
void FillSearchRow(const SadpDeviceRecord &device, int factory, const std::string &password, SearchRow *row);

class SDKHIKConnect
{
public:
    enum { HANDLE_BASE = 1000, DEFAULT_FACTORY = 4, TOUR_COUNT = 32, TOUR_RECORD_SIZE = 2372 };

    SDKHIKConnect(const HcNetSdkApi &sdk, const SadpApi &sadp, const std::string &searchPassword);
    ~SDKHIKConnect();

    SDKHIKConnect(const SDKHIKConnect &) = delete;
    SDKHIKConnect &operator=(const SDKHIKConnect &) = delete;

    // The plug-in's object: SDKs bound beside the plug-in, settings from Larch.ini.
    static std::shared_ptr<SDKHIKConnect> Create();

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
    bool Kovo_GetDevConfig(int, int, int, void *, void *, int, int, bool) { return false; }
    bool Kovo_SetDevConfig(int, int, int, void *, int, bool) { return false; }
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
    bool Kovo_PlaybackControl(int hPlay, int nFastSide, int nLevel, int nParam1, int nParam2);
    bool Kovo_PausePlayback(int hPlay, int nParam1, int nParam2, bool bPause);
    bool Kovo_StopPlayback(int hPlay, int nParam1, int nParam2);
    bool Kovo_StopDownLoad(int hDownload, int nParam1, int nParam2);
    bool Kovo_SeekPlayBack(int hPlay, int nSeconds, int nOffset, int nParam1, int nParam2);
    bool Kovo_SearchDevice(SearchRow *pRows, int *pCount, int nWaitMs);
    void Kovo_SetMessageCallback(int nKind, void *pCallback, void *pUser);
    bool Kovo_SynDeviceTime(int hLogin);
    bool Kovo_IoControl(int, int, void *, int) { return false; }

    int Factory() const { return m_factory; }
    const CHandlePool &Pool() const { return m_pool; }
    // Counts of the login, stream and talk tables (for tests).
    int LoginCount() const;
    int StreamCount() const;
    // Open playbacks and downloads, and whether the download thread runs (for tests).
    int PlaybackCount() const { return m_playbacks.Count(); }
    bool DownloadPollRunning() const { return m_poller.IsRunning(); }

    // The SDK's callbacks; user is the adapter (or the talk's context).
    static int OnAlarmMessage(int command, char *sender, char *record, uint32_t length, void *user);
    // A lost connection: the login's disconnect is told, so that the program logs it out and in again rather
    // than leaving its panes on the last picture while the SDK retries.
    static void OnException(uint32_t type, int sdkLogin, int handle, void *user);
    static void OnRealData(int stream, uint32_t dataType, uint8_t *data, uint32_t length, void *user);
    static void OnSearchFound(const SadpDeviceRecord *device, void *user);
    static void OnPlayData(int play, uint32_t dataType, uint8_t *data, uint32_t length, void *user);

private:
    struct LoginRecord {
        int streamHandles[64];   // SDK stream open on each interface channel, -1 when none
        int alarmChannel = -1;
        char address[32] = {};
        int analogCount = 0;
        int ipCount = 0;
        int analogStart = 0;
        int ipStart = 0;
    };
    struct StreamContext {
        RealDataCallback callback = nullptr;
        void *user = nullptr;
        int handle = 0;
        int sdkLogin = -1;
        int channel = -1;
    };
    struct TalkContext {
        TalkDataCallback callback = nullptr;
        void *user = nullptr;
    };

    static void OnVoiceData(int talk, char *data, uint32_t length, uint8_t audioFlag, void *user);
    static void QueryRecordWorker(void *context, const RecordQuery &query, RecordQueryCallback callback, void *user);
    // One download's progress: 0 goes on polling, 1 reached the end, -1 no such download.
    int PollDownload(int sdkDownload);
    static bool PollDownloads(void *context);
    // Enters an opened SDK playback or download and starts it; 0 (with the SDK
    // playback closed) when the pool is full or the start fails.
    int OpenPlayback(int sdkPlay, const PlaybackContext &context);
    bool StopPlay(int handle, bool download);

    bool FindLogin(int sdkLogin, LoginRecord *copy) const;
    // SDK channel of interface channel c; -1 when it has none.
    static int SdkChannel(const LoginRecord *record, int channel);
    void HandleAlarm(int command, const char *sender, const uint8_t *record, uint32_t length);
    bool SendPtz(int sdkStream, int sdkChannel, const HikPtzCommand &command, void *pOut);
    bool ReadTours(int sdkStream, int sdkChannel, unsigned char *pOut);

    HcNetSdkApi m_sdk;
    SadpApi m_sadp;
    const std::string m_searchPassword;
    std::atomic<int> m_factory{DEFAULT_FACTORY};
    std::atomic<bool> m_cleanedUp{false};   // by Kovo_UnInitSDK

    CHandlePool m_pool;
    // Losses the SDK tells of logins not yet in the pool (from inside its login call).
    CEarlyLosses<int> m_earlyLosses;
    CMessageCallbacks m_callbacks;
    CSearchRowTable m_rows;
    CRecordQueryRunner m_query;
    std::mutex m_searchLock;   // one LAN search at a time

    mutable std::mutex m_loginLock;
    std::map<int, LoginRecord> m_logins;

    mutable std::mutex m_streamLock;
    std::map<int, StreamContext> m_streams;

    std::mutex m_talkLock;
    std::map<int, std::unique_ptr<TalkContext>> m_talks;

    CPlaybackTable m_playbacks;
    CDownloadPoller m_poller;
};

#endif

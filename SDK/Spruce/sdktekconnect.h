#ifndef SDKTEKCONNECT_H
#define SDKTEKCONNECT_H

// Spruce's adapter object: the device-adapter interface over the TEKSDK-style
// network SDK and the libdads LAN search library. Handles come from the
// frame's pool (2000 to 2999). Each live stream is a ChannelBean in the bean
// table, keyed by the SDK's stream handle; the SDK's data thread looks its
// bean up under the table's lock and keeps it alive while it delivers, and a
// stop closes the bean before it returns, so nothing reaches the caller
// afterwards.

#include "channelbean.h"
#include "earlylosses.h"
#include "handlepool.h"
#include "kovointerface.h"
#include "messagecallbacks.h"
#include "searchrowtable.h"
#include "sprucesdkapi.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// How one interface PTZ code goes to the SDK: its command and stop flag.
struct TekPtzCommand {
    int command = 0;
    int stop = 0;
};

// Interface PTZ code to the SDK command; false for a code Spruce does not send.
bool MapPtzCode(int code, const PtzParam &param, TekPtzCommand *out);

class SDKTekConnect
{
public:
    enum { HANDLE_BASE = 2000, DEFAULT_FACTORY = 6, DEVICE_TYPE = 2, RECORDER_TYPE = 1, CONFIG_CHANNELS = 42 };

    SDKTekConnect(const TekSdkApi &sdk, const DadsApi &dads, const std::string &searchPassword);
    ~SDKTekConnect();

    SDKTekConnect(const SDKTekConnect &) = delete;
    SDKTekConnect &operator=(const SDKTekConnect &) = delete;

    // The plug-in's object: SDKs bound beside the plug-in, settings from Spruce.ini.
    static std::shared_ptr<SDKTekConnect> Create();

    bool Kovo_InitSDK(int nFactory);
    void Kovo_UnInitSDK();
    int Kovo_LoginDevice(const char *szAddress, int nPort, const char *szUser, const char *szPassword,
                         DevInfo *pInfo, int nMode);
    int Kovo_Logout(int hLogin);
    int Kovo_StartRealPlay(int hLogin, int nChannel, int nStreamType, int nReserved, RealDataCallback cbData,
                           void *pUser, int *pError);
    bool Kovo_StopRealPlay(int hStream, int nParam1, int nParam2);
    // Talk is not served by this make.
    int Kovo_StartTalk(int, TalkFormat *, TalkDataCallback, void *) { return 0; }
    int Kovo_StopTalk(int, int) { return 0; }
    int Kovo_SendTalkData(int, unsigned char *, int) { return 0; }
    bool Kovo_GetDevConfig(int hLogin, int nCommand, int nChannel, void *pInput, void *pOutput, int nWaitMs,
                           int nSubType, bool bRaw);
    bool Kovo_SetDevConfig(int, int, int, void *, int, bool) { return false; }
    bool Kovo_MakeKeyFrame(int hLogin, int nChannel, int nStreamType);
    bool Kovo_SendPtzCtrl(int hLogin, int nChannel, int nPtzCode, PtzParam *pParam, void *pOut, int nFlag,
                          bool bFlag);
    // Record search, playback and download are not served by this make.
    int Kovo_QueryRecrodFile(RecordQuery *, RecordQueryCallback, void *) { return -1; }
    int Kovo_PlaybackByRecordFile(int, int, RecordRow *, PlayPosCallback, PlayDataCallback, void *) { return 0; }
    int Kovo_DownLoadByRecordFile(int, int, RecordRow *, const char *, PlayPosCallback, void *) { return 0; }
    int Kovo_PlaybackByTime(int, int, int, int, PlayPosCallback, PlayDataCallback, void *, int) { return 0; }
    bool Kovo_PlaybackControl(int, int, int, int, int) { return false; }
    bool Kovo_PausePlayback(int, int, int, bool) { return false; }
    bool Kovo_StopPlayback(int, int, int) { return false; }
    bool Kovo_StopDownLoad(int, int, int) { return false; }
    bool Kovo_SeekPlayBack(int, int, int, int, int) { return false; }
    bool Kovo_SearchDevice(SearchRow *pRows, int *pCount, int nWaitMs);
    // Stored; this make reports no alarms.
    void Kovo_SetMessageCallback(int nKind, void *pCallback, void *pUser) { m_callbacks.Set(nKind, pCallback, pUser); }
    bool Kovo_SynDeviceTime(int) { return false; }
    bool Kovo_IoControl(int, int, void *, int) { return true; }

    int Factory() const { return m_factory; }
    const CHandlePool &Pool() const { return m_pool; }
    int BeanCount() const;

    // The SDK's callbacks; user is the adapter.
    static void OnBeanData(int stream, uint32_t dataType, uint8_t *data, uint32_t length, void *user);
    // A lost connection: the login's disconnect is told, so that the program logs it out and in again rather
    // than leaving its panes on the last picture while the SDK retries.
    static void OnSdkMessage(int sdkLogin, uint32_t message, void *user);
    static void OnSearchFound(int index, const char *name, const char *mac, const char *address, const char *mask,
                              const char *gateway, int port, int httpPort, const char *typeText,
                              const char *firmware, const char *serial, int channels, int alarmInputs,
                              int alarmOutputs, int deviceKind, void *user);

private:
    std::shared_ptr<ChannelBean> FindBean(int sdkStream) const;

    TekSdkApi m_sdk;
    DadsApi m_dads;
    const std::string m_searchPassword;
    std::atomic<int> m_factory{DEFAULT_FACTORY};
    std::atomic<bool> m_cleanedUp{false};   // by Kovo_UnInitSDK

    CHandlePool m_pool;
    // Losses the SDK tells of logins not yet in the pool (from inside its login call).
    CEarlyLosses<int> m_earlyLosses;
    CMessageCallbacks m_callbacks;
    CSearchRowTable m_rows;
    std::mutex m_searchLock;   // one LAN search at a time

    mutable std::mutex m_beanLock;
    std::map<int, std::shared_ptr<ChannelBean>> m_beans;
};

#endif

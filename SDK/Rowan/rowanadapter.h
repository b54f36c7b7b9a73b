#ifndef ROWANADAPTER_H
#define ROWANADAPTER_H

// The process-wide adapter object behind Rowan's exports: every export is a
// one-line forwarder to the member of the same name. It maps the interface
// onto Wirecore and keeps the per-stream, per-login and per-relay tables that
// Wirecore's callbacks and later calls need, each under its own lock.

#include "kovointerface.h"
#include "portrelayapi.h"
#include "wirecoreapi.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CMyThread;

#pragma pack(push, 1)
// Per-login alarm state: six rows of 32 channel flags; row 0 motion, 1 alarm
// input, 2 video loss, 3 video blind; rows 4 and 5 stay zero.
struct AlarmState {
    unsigned char rows[6][KOVO_ALARM_CHANNELS];
};
static_assert(sizeof(AlarmState) == 192, "AlarmState layout");

// One relayed device (port server or P2P), kept under its key text.
struct ConnectionRecord {
    char key[64];        // id or address the record was made for
    int32_t login;       // login handle using this connection, 0 when none
    int32_t localPort;   // local port of the relay
    int32_t relayKind;   // 0 Portrelay port, 1 P2P tunnel, -24 none yet, -1 after a failed Portrelay login
    int32_t mode;        // login mode (3 for Portrelay logins)
    int32_t ownAddress;  // P2P: 1 reached at an address of its own, 0 through a mapping
    int32_t retries;
};
static_assert(sizeof(ConnectionRecord) == 88, "ConnectionRecord layout");
static_assert(offsetof(ConnectionRecord, login) == 64 && offsetof(ConnectionRecord, localPort) == 68 &&
              offsetof(ConnectionRecord, relayKind) == 72 && offsetof(ConnectionRecord, mode) == 76 &&
              offsetof(ConnectionRecord, ownAddress) == 80 && offsetof(ConnectionRecord, retries) == 84,
              "ConnectionRecord layout");
#pragma pack(pop)

enum { RELAY_PORTRELAY = 0, RELAY_P2P = 1, RELAY_NONE = -24, RELAY_FAILED = -1 };

// Interface PTZ code to Wirecore command and its three values; false for a
// code Rowan does not map (nothing is then sent).
bool MapPtzCode(int nPtzCode, const PtzParam &param, int *pCommand, int *pValue1, int *pValue2, int *pValue3);

// The most channels, alarm inputs or outputs a device may report; larger and
// negative counts are bounded before any arithmetic.
enum { ROWAN_MAX_DEVICE_COUNT = 256 };
int ClampDeviceCount(int nCount);

// Fills DevInfo from Wirecore's device record (only on a successful login).
void FillDevInfo(const WirecoreDeviceInfo &device, DevInfo *pInfo);

class RowanAdapter : public std::enable_shared_from_this<RowanAdapter>
{
public:
    RowanAdapter(const WirecoreApi &wirecore, const PortrelayApi &portrelay);
    ~RowanAdapter();

    RowanAdapter(const RowanAdapter &) = delete;
    RowanAdapter &operator=(const RowanAdapter &) = delete;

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
    bool Kovo_PlaybackControl(int hPlay, int nDirection, int nLevel, int nParam1, int nParam2);
    bool Kovo_PausePlayback(int hPlay, int nParam1, int nParam2, bool bPause);
    bool Kovo_StopPlayback(int hPlay, int nParam1, int nParam2);
    bool Kovo_StopDownLoad(int hDownload, int nParam1, int nParam2);
    bool Kovo_SeekPlayBack(int hPlay, int nSeconds, int nOffset, int nParam1, int nParam2);
    bool Kovo_SearchDevice(SearchRow *pRows, int *pCount, int nWaitMs);
    void Kovo_SetMessageCallback(int nKind, void *pCallback, void *pUser);
    bool Kovo_SynDeviceTime(int hLogin);
    bool Kovo_IoControl(int hLogin, int nIoType, void *pData, int nSize);
    bool KOVO_InitP2PServerAddress(const char *szAddress, int nPort, const char *szUser, const char *szPassword,
                                   int nKind);
    int KOVO_AudioEnableSend(int hStream, bool bEnable);
    int KOVO_SetConfigOverNet(int nKind, int nChannel, VG_CONFIG_NET_COMMON *pBlock, int nSize, int nWaitMs);

    // Copies of the relay table and alarm state, for diagnostics and tests.
    bool FindConnectionRecord(const std::string &key, ConnectionRecord *pRecord) const;
    bool GetAlarmState(int hLogin, AlarmState *pState) const;

private:
    struct StreamEntry {
        RealDataCallback callback = nullptr;
        void *user = nullptr;
        int login = 0;
        bool delivering = true;   // off once Wirecore's callback is removed
        int busy = 0;             // deliveries running now
        std::thread::id deliveringThread;
    };

    enum PortResult { PORT_ADDED, PORT_FAILED, PORT_IN_USE };

    static void SdkDisconnectCallback(int login, int reason, int reserved, void *user);
    static void SdkMessageCallback(int login, const WirecoreMessage *message, void *user);
    static void SdkDataCallback(int stream, const WirecoreFrame *frame, void *user);

    void OnMessage(int hLogin, const WirecoreMessage &message);
    void EndCallbackDelivery(std::multiset<std::thread::id> &callers);
    void OnData(int hStream, const WirecoreFrame &frame);
    void WaitForDeliveries(std::unique_lock<std::mutex> &lock, int hStream);
    PortResult AddPortrelayPort(const char *szId, int *pLocalPort, ConnectionRecord &record, int *pInUseLogin);
    int EnsurePortrelayServer();
    bool HasConnectionWithLogin(int hLogin) const;
    void StoreConnectionRecord(const ConnectionRecord &record);
    int LastError() const;

    WirecoreApi m_wc;
    PortrelayApi m_pr;
    int m_factory = 0;

    mutable std::mutex m_callbackLock;   // guards the two message callbacks, their users and callers
    std::condition_variable m_callbackIdle;
    AlarmMsgCallback m_alarmCallback = nullptr;
    void *m_alarmUser = nullptr;
    DisconnectCallback m_disconnectCallback = nullptr;
    void *m_disconnectUser = nullptr;
    // Threads inside the alarm or disconnect callback now (one entry per running call).
    std::multiset<std::thread::id> m_alarmCallers;
    std::multiset<std::thread::id> m_disconnectCallers;

    mutable std::mutex m_streamLock;
    std::condition_variable m_streamIdle;
    std::map<int, StreamEntry> m_streams;

    mutable std::mutex m_alarmLock;
    std::map<int, AlarmState> m_alarmStates;

    mutable std::mutex m_connectionLock;
    std::map<std::string, ConnectionRecord> m_connections;

    // Port server (login mode 3) and P2P server settings.
    mutable std::mutex m_serverLock;
    std::string m_relayAddress;
    unsigned short m_relayPort = 0;
    std::string m_relayUser;
    std::string m_relayPassword;
    int m_relayServer = 0;
    std::string m_p2pAddress;
    int m_p2pPort = 0;
    std::string m_p2pKey;
    std::atomic<bool> m_p2pStarted{false};

public:
    // The P2P address resolution (rowanp2p.cpp): a login handle (> 0) that already uses the record's relay;
    // 0 with the address text and *pPort to log in to; -1 on failure.
    int ResolveP2pAddress(const char *szId, int *pPort, char *szAddress, size_t addressSize, ConnectionRecord &record);
    // The same from a stored record alone: a login handle, 0 with "127.0.0.1" and the record's port, -1 otherwise.
    int StoredP2pAddress(int *pPort, char *szAddress, size_t addressSize, const ConnectionRecord &record) const;

private:
    // Starts the P2P tunnel service once, for a kind-2 server set-up.
    void StartP2pService(const char *szAddress, int nPort, const char *szPassword);

    // ---- configuration (rowanconfigget.cpp, rowanconfigset.cpp) ----
    struct PlainConfig {
        int command;
        int wirecore;
        int size;
    };
    enum FirmwareLayoutKind { LAYOUT_UNKNOWN = 0, LAYOUT_NEW = 1, LAYOUT_OLD = 2 };

    static const PlainConfig *FindPlainConfig(int nCommand);
    // Wirecore get into buffer (resized to nSize, zeroed) and set of buffer.
    int WcGet(int hLogin, int nCommand, int nChannel, std::vector<uint8_t> &buffer, int nSize, int nWaitMs);
    int WcSet(int hLogin, int nCommand, int nChannel, const std::vector<uint8_t> &buffer, int nWaitMs);
    // The login's firmware layout; bLearn reads the firmware version once
    // while it is unknown.
    int FirmwareLayout(int hLogin, bool bLearn);
    bool SetChannelEntries50(int hLogin, int nChannel, const uint8_t *pEntries);

    // Per login, so that a device of other firmware never gets a wrong layout.
    std::mutex m_layoutLock;
    std::map<int, int> m_layouts;

    // ---- record search, playback, download (rowanrecords.cpp) ----
    static int QueryRecordWorker(void *arg);
    void RunRecordSearch();
    int SearchRecordPages(const RecordQuery &query, std::vector<RecordRow> *pRows);
    int StartPlayback(int hLogin, int nChannel, unsigned int nStart, unsigned int nEnd, PlayPosCallback cbPos,
                      PlayDataCallback cbData, void *pUser);
    bool PlaybackControl(int hPlay, int nCode, int nValue);

    // One search at a time: running from the start until its callback returned.
    std::mutex m_searchLock;
    bool m_searchRunning = false;
    CMyThread *m_searchThread = nullptr;
    RecordQuery m_searchQuery = {};
    RecordQueryCallback m_searchCallback = nullptr;
    void *m_searchUser = nullptr;
    // Keeps a shared adapter alive while its search runs.
    std::shared_ptr<RowanAdapter> m_searchKeepAlive;
};

// The adapter object of the process, created on the first export call. Each
// export holds the returned reference for the length of its call, so the
// object outlives every export still running when Kovo_UnInitSDK drops it.
std::shared_ptr<RowanAdapter> GetAdapter();
// Drops the process's reference; the next GetAdapter() creates a new object.
void DestroyAdapter();

#endif

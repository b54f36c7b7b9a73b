// The one export of the dhnetsdk stand-in: the table from ordinal to function.
#include "dhstate.h"

namespace dhsdk {
// These declarations repeat by hand the signatures of functions defined in other sources. The
// parameter types are part of the C++ symbol name, so a changed parameter list leaves the symbol
// unresolved. A changed return type is not part of that name and goes unnoticed, so keep both
// sides in step.
int Init(DhDisconnectCallback, void *);
void Cleanup();
int Login(const char *, uint16_t, const char *, const char *, DhDeviceRecord *, int *);
int Logout(int);
void SetMessageCallback(DhMessageCallback, void *);
int StartListen(int);
int StopListen(int);
int AliveAck(int);
int KeyFrame(int, int, int);
int GetConfig(int, uint32_t, int, void *, uint32_t, int *, int);
int SetConfig(int, uint32_t, int, void *, uint32_t, int);
int IoControl(int, int, void *, int);
int QueryState(int, int, char *, int, int *, int);
int Ptz(int, int, uint32_t, int, int, int, int);
int DeviceMode(int, int, void *);
void NetTiming(const DhNetTiming *);
uint32_t LastError();
int StartTalk(int, DhTalkCallback, void *);
int TalkSend(int, char *, uint32_t);
int StopTalk(int);
int RealPlay(int, int, int, int);
int SetDataCallback(int, DhDataCallback, void *);
int StopRealPlay(int);
int StartSearch(DhSearchCallback, void *, const char *);
int StopSearch(int);
int QueryRecords(int, int, int, const DhTime *, const DhTime *, char *, DhRecordFile *, int, int *, int, int);
int PausePlayback(int, int);
int SeekPlayback(int, uint32_t, uint32_t);
int StopPlayback(int);
int DownloadFile(int, const DhRecordFile *, const char *, DhPosCallback, void *);
int PlaybackFile(int, const DhRecordFile *, void *, DhPosCallback, void *, DhDataCallback, void *);
int PlaybackTime(int, int, const DhTime *, const DhTime *, void *, DhPosCallback, void *, DhDataCallback, void *);
} // namespace dhsdk

namespace {

// Maps an ordinal, used directly as the array index, to its function. It is filled once by the
// constructor and only read afterwards.
struct Table {
    // The initializer sets each slot to null, so an ordinal without a Set call below reads as a
    // null pointer and not as garbage.
    DhProc slots[DH_ORD_COUNT] = {};
    template <typename F>
    void Set(int ordinal, F function)
    {
        // The cast drops the signature. Whoever takes a slot must cast it back to the exact type
        // of the function before calling it, since a call through any other type is undefined. The
        // ordinal is not checked here and must lie from 0 to DH_ORD_COUNT - 1.
        slots[ordinal] = reinterpret_cast<DhProc>(function);
    }
    // A new function needs its declaration above and one line here. Setting the same ordinal twice
    // keeps the later function.
    Table()
    {
        Set(DH_ORD_INIT, &dhsdk::Init);
        Set(DH_ORD_CLEANUP, &dhsdk::Cleanup);
        Set(DH_ORD_LOGIN, &dhsdk::Login);
        Set(DH_ORD_LOGOUT, &dhsdk::Logout);
        Set(DH_ORD_MESSAGE_CALLBACK, &dhsdk::SetMessageCallback);
        Set(DH_ORD_STOP_LISTEN, &dhsdk::StopListen);
        Set(DH_ORD_STOP_REALPLAY, &dhsdk::StopRealPlay);
        Set(DH_ORD_DATA_CALLBACK, &dhsdk::SetDataCallback);
        Set(DH_ORD_KEY_FRAME, &dhsdk::KeyFrame);
        Set(DH_ORD_GET_CONFIG, &dhsdk::GetConfig);
        Set(DH_ORD_SET_CONFIG, &dhsdk::SetConfig);
        Set(DH_ORD_IO_CONTROL, &dhsdk::IoControl);
        Set(DH_ORD_ALIVE_ACK, &dhsdk::AliveAck);
        Set(DH_ORD_QUERY_STATE, &dhsdk::QueryState);
        Set(DH_ORD_START_LISTEN, &dhsdk::StartListen);
        Set(DH_ORD_REALPLAY, &dhsdk::RealPlay);
        Set(DH_ORD_LAST_ERROR, &dhsdk::LastError);
        Set(DH_ORD_START_TALK, &dhsdk::StartTalk);
        Set(DH_ORD_TALK_SEND, &dhsdk::TalkSend);
        Set(DH_ORD_STOP_TALK, &dhsdk::StopTalk);
        Set(DH_ORD_PTZ, &dhsdk::Ptz);
        Set(DH_ORD_SET_DEVICE_MODE, &dhsdk::DeviceMode);
        Set(DH_ORD_NET_TIMING, &dhsdk::NetTiming);
        Set(DH_ORD_START_SEARCH, &dhsdk::StartSearch);
        Set(DH_ORD_STOP_SEARCH, &dhsdk::StopSearch);
        Set(DH_ORD_QUERY_RECORDS, &dhsdk::QueryRecords);
        Set(DH_ORD_PAUSE_PLAYBACK, &dhsdk::PausePlayback);
        Set(DH_ORD_SEEK_PLAYBACK, &dhsdk::SeekPlayback);
        Set(DH_ORD_STOP_PLAYBACK, &dhsdk::StopPlayback);
        Set(DH_ORD_DOWNLOAD_FILE, &dhsdk::DownloadFile);
        Set(DH_ORD_PLAYBACK_FILE, &dhsdk::PlaybackFile);
        Set(DH_ORD_PLAYBACK_TIME, &dhsdk::PlaybackTime);
    }
};

} // namespace

// The C linkage keeps the exported name unmangled, so it can be looked up by its plain name.
extern "C" const DhProc *DhNetSdk_OrdinalTable(int *count)
{
    // Built on the first call. C++ runs this initialization once even when several threads arrive
    // together, and the returned array stays in place between calls.
    static const Table table;
    // The count is optional. It is the number of slots, null ones included, so valid ordinals end
    // at count - 1.
    if (count)
        *count = DH_ORD_COUNT;
    return table.slots;
}

/*
 * Turns an SDK library into a table of function pointers that can be called without null checks.
 * BindDhNetSdk finds the one exported function by name, which returns an array indexed by ordinal
 * and its length, and Bind then fills one slot of the result at a time. A slot for which the array
 * has nothing gets a Fail function, so callers see an ordinary failed call. The pointers lead into
 * the library, which must therefore stay loaded as long as the table is used.
 */
#include "dhsdkapi.h"

#include "debugout.h"

#include <dlfcn.h>
#include <string>

namespace {

// The Fail functions ignore their arguments, touch no output and return the value their callers
// take as failure, mostly 0. Each must have exactly the type of the slot it fills.
int FailInit(DhDisconnectCallback, void *) { return 0; }
void FailCleanup() {}
int FailLogin(const char *, uint16_t, const char *, const char *, DhDeviceRecord *, int *) { return 0; }
// Shared by the calls that take one handle and return an int, such as Logout, StopListen and
// StopPlayback.
int FailHandle(int) { return 0; }
void FailMessageCallback(DhMessageCallback, void *) {}
int FailDataCallback(int, DhDataCallback, void *) { return 0; }
int FailKeyFrame(int, int, int) { return 0; }
int FailGetConfig(int, uint32_t, int, void *, uint32_t, int *, int) { return 0; }
int FailSetConfig(int, uint32_t, int, void *, uint32_t, int) { return 0; }
int FailIoControl(int, int, void *, int) { return 0; }
int FailQueryState(int, int, char *, int, int *, int) { return 0; }
int FailRealPlay(int, int, int, int) { return 0; }
// Gives callers a reason for the failures above: asking for the last error yields DH_ERR_NOT_INIT.
uint32_t FailLastError() { return DH_ERR_NOT_INIT; }
int FailStartTalk(int, DhTalkCallback, void *) { return 0; }
// Fails with -1 where its neighbours return 0, so it cannot be replaced by one of them.
int FailTalkSend(int, char *, uint32_t) { return -1; }
int FailPtz(int, int, uint32_t, int, int, int, int) { return 0; }
int FailDeviceMode(int, int, void *) { return 0; }
void FailNetTiming(const DhNetTiming *) {}
int FailStartSearch(DhSearchCallback, void *, const char *) { return 0; }
int FailQueryRecords(int, int, int, const DhTime *, const DhTime *, char *, DhRecordFile *, int, int *, int, int)
{
    return 0;
}
int FailPausePlayback(int, int) { return 0; }
int FailSeekPlayback(int, uint32_t, uint32_t) { return 0; }
int FailDownloadFile(int, const DhRecordFile *, const char *, DhPosCallback, void *) { return 0; }
int FailPlaybackFile(int, const DhRecordFile *, void *, DhPosCallback, void *, DhDataCallback, void *) { return 0; }
int FailPlaybackTime(int, int, const DhTime *, const DhTime *, void *, DhPosCallback, void *, DhDataCallback, void *)
{
    return 0;
}

// F is deduced from both the fallback and the slot, so a fallback of the wrong signature does not
// compile. The table entry has no such check: its cast trusts that the ordinal belongs to a
// function of that type.
template <typename F>
void Bind(const DhProc *table, int count, int ordinal, F fallback, F *slot)
{
    // The array is indexed by the ordinal itself, so a count of 100 covers 0 to 99 and ordinal 103
    // gets its fallback. A null entry inside the range is treated the same way.
    DhProc proc = table && ordinal < count ? table[ordinal] : nullptr;
    // Logged just when there is a table; without a library, every binding would otherwise add a
    // line.
    if (table && !proc)
        OutputDebugText(("Maple: the SDK has no function of ordinal " + std::to_string(ordinal)).c_str());
    *slot = proc ? reinterpret_cast<F>(proc) : fallback;
}

} // namespace

// A null library, or one without the exported symbol, leaves table null and count 0, and every
// slot then gets its fallback.
DhNetSdkApi BindDhNetSdk(void *library)
{
    typedef const DhProc *(*TableFn)(int *);
    TableFn tableFn = library ? reinterpret_cast<TableFn>(dlsym(library, "DhNetSdk_OrdinalTable")) : nullptr;
    int count = 0;
    const DhProc *table = tableFn ? tableFn(&count) : nullptr;
    // The members have no default values, so a member added to the struct needs its own Bind line
    // here, or it is left with an undefined pointer.
    DhNetSdkApi api;
    Bind(table, count, DH_ORD_INIT, &FailInit, &api.Init);
    Bind(table, count, DH_ORD_CLEANUP, &FailCleanup, &api.Cleanup);
    Bind(table, count, DH_ORD_LOGIN, &FailLogin, &api.Login);
    Bind(table, count, DH_ORD_LOGOUT, &FailHandle, &api.Logout);
    Bind(table, count, DH_ORD_MESSAGE_CALLBACK, &FailMessageCallback, &api.SetMessageCallback);
    Bind(table, count, DH_ORD_STOP_LISTEN, &FailHandle, &api.StopListen);
    Bind(table, count, DH_ORD_STOP_REALPLAY, &FailHandle, &api.StopRealPlay);
    Bind(table, count, DH_ORD_DATA_CALLBACK, &FailDataCallback, &api.SetDataCallback);
    Bind(table, count, DH_ORD_KEY_FRAME, &FailKeyFrame, &api.MakeKeyFrame);
    Bind(table, count, DH_ORD_GET_CONFIG, &FailGetConfig, &api.GetConfig);
    Bind(table, count, DH_ORD_SET_CONFIG, &FailSetConfig, &api.SetConfig);
    Bind(table, count, DH_ORD_IO_CONTROL, &FailIoControl, &api.IoControl);
    Bind(table, count, DH_ORD_ALIVE_ACK, &FailHandle, &api.AliveAck);
    Bind(table, count, DH_ORD_QUERY_STATE, &FailQueryState, &api.QueryState);
    Bind(table, count, DH_ORD_START_LISTEN, &FailHandle, &api.StartListen);
    Bind(table, count, DH_ORD_REALPLAY, &FailRealPlay, &api.RealPlay);
    Bind(table, count, DH_ORD_LAST_ERROR, &FailLastError, &api.LastError);
    Bind(table, count, DH_ORD_START_TALK, &FailStartTalk, &api.StartTalk);
    Bind(table, count, DH_ORD_TALK_SEND, &FailTalkSend, &api.TalkSend);
    Bind(table, count, DH_ORD_STOP_TALK, &FailHandle, &api.StopTalk);
    Bind(table, count, DH_ORD_PTZ, &FailPtz, &api.Ptz);
    Bind(table, count, DH_ORD_SET_DEVICE_MODE, &FailDeviceMode, &api.SetDeviceMode);
    Bind(table, count, DH_ORD_NET_TIMING, &FailNetTiming, &api.SetNetTiming);
    Bind(table, count, DH_ORD_START_SEARCH, &FailStartSearch, &api.StartSearch);
    Bind(table, count, DH_ORD_STOP_SEARCH, &FailHandle, &api.StopSearch);
    Bind(table, count, DH_ORD_QUERY_RECORDS, &FailQueryRecords, &api.QueryRecords);
    Bind(table, count, DH_ORD_PAUSE_PLAYBACK, &FailPausePlayback, &api.PausePlayback);
    Bind(table, count, DH_ORD_SEEK_PLAYBACK, &FailSeekPlayback, &api.SeekPlayback);
    Bind(table, count, DH_ORD_STOP_PLAYBACK, &FailHandle, &api.StopPlayback);
    Bind(table, count, DH_ORD_DOWNLOAD_FILE, &FailDownloadFile, &api.DownloadFile);
    Bind(table, count, DH_ORD_PLAYBACK_FILE, &FailPlaybackFile, &api.PlaybackFile);
    Bind(table, count, DH_ORD_PLAYBACK_TIME, &FailPlaybackTime, &api.PlaybackTime);
    return api;
}

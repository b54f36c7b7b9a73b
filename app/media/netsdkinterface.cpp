/*
 * Forwards calls to a device adapter through a table of function pointers. The constructor fills
 * the table by export name and then initialises the adapter; afterwards a method takes its slot,
 * casts it to the export's signature and passes its arguments on. An empty slot becomes the
 * method's failure value instead of a call through null. The slot index comes from an enum that
 * has to run in the same order as the name list.
 */
#include "netsdkinterface.h"

#include "libraryloader.h"

#include "debugout.h"

#include <cstdio>
#include <cstring>

namespace {

// Position i here is slot i of m_procs, so the order of the names decides which address a method
// gets.
const char *const kExportNames[KOVO_EXPORT_COUNT] = {KOVO_EXPORT_NAMES};

// Each value indexes m_procs and must stand where its name stands in KOVO_EXPORT_NAMES. Two
// swapped entries would call one function through another's signature.
enum Export {
    E_InitSDK, E_UnInitSDK, E_LoginDevice, E_Logout, E_StartRealPlay, E_StopRealPlay, E_StartTalk, E_StopTalk,
    E_SendTalkData, E_GetDevConfig, E_SetDevConfig, E_MakeKeyFrame, E_SendPtzCtrl, E_QueryRecrodFile,
    E_PlaybackByRecordFile, E_DownLoadByRecordFile, E_PlaybackByTime, E_PlaybackControl, E_PausePlayback,
    E_StopPlayback, E_StopDownLoad, E_SeekPlayBack, E_SearchDevice, E_SetMessageCallback, E_SynDeviceTime,
    E_IoControl, E_InitP2PServerAddress, E_AudioEnableSend, E_SetConfigOverNet, E_Count
};
// Catches an entry added to one list alone. It compares counts, so the order has to be kept by
// hand.
static_assert(int(E_Count) == int(KOVO_EXPORT_COUNT), "one slot per export");

// Debug trace of the calls that open or carry a session: a line per login attempt, so only when asked for.
int Trace(int result)
{
    // Formatting is skipped when debug output is off. Eight dashes, at most eleven characters of a
    // 32-bit number and the terminator need 20 bytes, so the buffer is large enough; a result of 5
    // is written as --------5.
    if (SdkLog().isDebugEnabled()) {
        char line[32];
        std::snprintf(line, sizeof line, "--------%d", result);
        OutputDebugText(line);
    }
    // Handing the result back unchanged lets a method wrap its adapter call in Trace and return
    // the whole expression.
    return result;
}

}  // namespace

// The lookups come before InitSDK because InitSDK takes its own function from the table. With a
// null module ResolveProc answers null for each name, so the object still exists and its calls
// fail one by one.
CNetSdkInterface::CNetSdkInterface(int fac, void *module) : m_module(module), m_fac(fac)
{
    for (int i = 0; i < KOVO_EXPORT_COUNT; ++i)
        m_procs[i] = media::ResolveProc(module, kExportNames[i]);
    InitSDK(fac);
}

// Names are compared exactly, case included. A name outside the list answers false even if the
// library exports it, since just the listed names were looked up. The name must not be null,
// because strcmp reads it.
bool CNetSdkInterface::HasExport(const char *name) const
{
    for (int i = 0; i < KOVO_EXPORT_COUNT; ++i)
        if (std::strcmp(kExportNames[i], name) == 0)
            return m_procs[i] != nullptr;
    return false;
}

bool CNetSdkInterface::InitSDK(int fac)
{
    // False covers both a missing export and an adapter that answered false.
    auto fn = Proc<PFN_Kovo_InitSDK>(E_InitSDK);
    return fn && fn(fac);
}

bool CNetSdkInterface::UnInitSDK()
{
    auto fn = Proc<PFN_Kovo_UnInitSDK>(E_UnInitSDK);
    if (!fn)
        return false;
    fn();
    return true;
}

// Without the teardown export nothing is changed and the answer is false. Otherwise the adapter is
// initialised again with the factory code kept from construction. The result of that second step
// is dropped, so true says that the teardown was called, not that the new setup succeeded.
bool CNetSdkInterface::CutOffLogins()
{
    if (!UnInitSDK())
        return false;
    InitSDK(m_fac);
    return true;
}

int CNetSdkInterface::LoginDevice(const char *address, int port, const char *user, const char *password,
                                  DevInfo *info, int mode)
{
    // The trace line carries the returned number alone, so the address, user and password do not
    // appear in it.
    auto fn = Proc<PFN_Kovo_LoginDevice>(E_LoginDevice);
    return fn ? Trace(fn(address, port, user, password, info, mode)) : 0;
}

bool CNetSdkInterface::Logout(int login)
{
    auto fn = Proc<PFN_Kovo_Logout>(E_Logout);
    if (!fn)
        return false;
    fn(login);
    return true;
}

// The callback and user pointer go straight to the adapter, so what user points to must stay valid
// for as long as the adapter may still call back. If the export is missing, *error is left
// untouched, so a caller that reads it should set it beforehand.
int CNetSdkInterface::StartRealPlay(int login, int channel, int streamType, int reserved, RealDataCallback callback,
                                    void *user, int *error)
{
    auto fn = Proc<PFN_Kovo_StartRealPlay>(E_StartRealPlay);
    return fn ? Trace(fn(login, channel, streamType, reserved, callback, user, error)) : 0;
}

bool CNetSdkInterface::StopRealPlay(int stream, int login, int channel)
{
    auto fn = Proc<PFN_Kovo_StopRealPlay>(E_StopRealPlay);
    // The answer passes through Trace as an int and nonzero reads as true. With the export
    // missing, && stops first and nothing is traced.
    return fn && Trace(fn(stream, login, channel));
}

int CNetSdkInterface::StartTalk(int login, TalkFormat *format, TalkDataCallback callback, void *user)
{
    auto fn = Proc<PFN_Kovo_StartTalk>(E_StartTalk);
    return fn ? Trace(fn(login, format, callback, user)) : 0;
}

bool CNetSdkInterface::StopTalk(int talk, int param)
{
    auto fn = Proc<PFN_Kovo_StopTalk>(E_StopTalk);
    if (!fn)
        return false;
    fn(talk, param);
    return true;
}

bool CNetSdkInterface::SendTalkData(int talk, unsigned char *data, int length)
{
    auto fn = Proc<PFN_Kovo_SendTalkData>(E_SendTalkData);
    if (!fn)
        return false;
    // The adapter's answer goes to the trace line and is not returned; true means that the block
    // was handed over.
    Trace(fn(talk, data, length));
    return true;
}

// The buffers travel untyped and without a size, so the caller must supply ones that fit the
// command.
bool CNetSdkInterface::GetDevConfig(int login, int command, int channel, void *input, void *output, int waitMs,
                                    int subType, bool raw)
{
    auto fn = Proc<PFN_Kovo_GetDevConfig>(E_GetDevConfig);
    return fn && fn(login, command, channel, input, output, waitMs, subType, raw);
}

bool CNetSdkInterface::SetDevConfig(int login, int command, int channel, void *buffer, int mode, bool raw)
{
    auto fn = Proc<PFN_Kovo_SetDevConfig>(E_SetDevConfig);
    return fn && fn(login, command, channel, buffer, mode, raw);
}

bool CNetSdkInterface::MakeKeyFrame(int login, int channel, int streamType)
{
    auto fn = Proc<PFN_Kovo_MakeKeyFrame>(E_MakeKeyFrame);
    return fn && fn(login, channel, streamType);
}

bool CNetSdkInterface::SendPtzCtrl(int login, int channel, int ptzCode, PtzParam *param, void *out, int flag,
                                   bool flag2)
{
    auto fn = Proc<PFN_Kovo_SendPtzCtrl>(E_SendPtzCtrl);
    return fn && fn(login, channel, ptzCode, param, out, flag, flag2);
}

int CNetSdkInterface::QueryRecrodFile(RecordQuery *query, RecordQueryCallback callback, void *user)
{
    // 0 means "started, the callback follows": a missing export must not read as that.
    auto fn = Proc<PFN_Kovo_QueryRecrodFile>(E_QueryRecrodFile);
    return fn ? Trace(fn(query, callback, user)) : -1;
}

int CNetSdkInterface::PlaybackByRecordFile(int login, int channel, RecordRow *row, PlayPosCallback posCallback,
                                           PlayDataCallback dataCallback, void *user)
{
    auto fn = Proc<PFN_Kovo_PlaybackByRecordFile>(E_PlaybackByRecordFile);
    return fn ? Trace(fn(login, channel, row, posCallback, dataCallback, user)) : 0;
}

int CNetSdkInterface::DownLoadByRecordFile(int login, int channel, RecordRow *row, const char *localPath,
                                           PlayPosCallback posCallback, void *user)
{
    auto fn = Proc<PFN_Kovo_DownLoadByRecordFile>(E_DownLoadByRecordFile);
    return fn ? Trace(fn(login, channel, row, localPath, posCallback, user)) : 0;
}

int CNetSdkInterface::PlaybackByTime(int login, int channel, int start, int end, PlayPosCallback posCallback,
                                     PlayDataCallback dataCallback, void *user, int kind)
{
    auto fn = Proc<PFN_Kovo_PlaybackByTime>(E_PlaybackByTime);
    return fn ? Trace(fn(login, channel, start, end, posCallback, dataCallback, user, kind)) : 0;
}

bool CNetSdkInterface::PlaybackControl(int play, int command, int value, int param1, int param2)
{
    auto fn = Proc<PFN_Kovo_PlaybackControl>(E_PlaybackControl);
    return fn && fn(play, command, value, param1, param2);
}

bool CNetSdkInterface::PausePlayback(int play, int param1, int param2, bool pause)
{
    auto fn = Proc<PFN_Kovo_PausePlayback>(E_PausePlayback);
    return fn && fn(play, param1, param2, pause);
}

bool CNetSdkInterface::StopPlayback(int play, int param1, int param2)
{
    auto fn = Proc<PFN_Kovo_StopPlayback>(E_StopPlayback);
    return fn && fn(play, param1, param2);
}

bool CNetSdkInterface::StopDownLoad(int download, int param1, int param2)
{
    auto fn = Proc<PFN_Kovo_StopDownLoad>(E_StopDownLoad);
    return fn && fn(download, param1, param2);
}

bool CNetSdkInterface::SeekPlayBack(int play, int seconds, int offset, int param1, int param2)
{
    auto fn = Proc<PFN_Kovo_SeekPlayBack>(E_SeekPlayBack);
    return fn && fn(play, seconds, offset, param1, param2);
}

bool CNetSdkInterface::SearchDevice(SearchRow *rows, int *count, int waitMs)
{
    auto fn = Proc<PFN_Kovo_SearchDevice>(E_SearchDevice);
    return fn && fn(rows, count, waitMs);
}

// The callback is an untyped pointer here, so the compiler cannot check it: its signature has to
// be the one the adapter expects for this kind.
bool CNetSdkInterface::SetMessageCallback(int kind, void *callback, void *user)
{
    auto fn = Proc<PFN_Kovo_SetMessageCallback>(E_SetMessageCallback);
    if (!fn)
        return false;
    fn(kind, callback, user);
    return true;
}

bool CNetSdkInterface::SynDeviceTime(int login)
{
    auto fn = Proc<PFN_Kovo_SynDeviceTime>(E_SynDeviceTime);
    return fn && fn(login);
}

bool CNetSdkInterface::IoControl(int login, int ioType, void *data, int size)
{
    auto fn = Proc<PFN_Kovo_IoControl>(E_IoControl);
    return fn && fn(login, ioType, data, size);
}

bool CNetSdkInterface::InitP2PServerAddress(const char *address, int port, const char *user, const char *password,
                                            int kind)
{
    auto fn = Proc<PFN_KOVO_InitP2PServerAddress>(E_InitP2PServerAddress);
    return fn && fn(address, port, user, password, kind);
}

bool CNetSdkInterface::AudioEnableSend(int stream, bool on)
{
    auto fn = Proc<PFN_KOVO_AudioEnableSend>(E_AudioEnableSend);
    if (!fn)
        return false;
    fn(stream, on);
    return true;
}

int CNetSdkInterface::SetConfigOverNet(int kind, int channel, VG_CONFIG_NET_COMMON *block, int size, int waitMs)
{
    // 0 and 1 mean success to the caller: a missing export answers -1.
    auto fn = Proc<PFN_KOVO_SetConfigOverNet>(E_SetConfigOverNet);
    return fn ? Trace(fn(kind, channel, block, size, waitMs)) : -1;
}

/*
 * Forwards calls to a play library through function addresses looked up at run time. The
 * constructor asks the module for each listed export by its text name and stores the result, null
 * or not, at the index of that name. After that a method picks its slot, casts the address back to
 * the function type declared in playapi.h and hands its arguments on. Nothing here tracks ports or
 * the order of calls, so opening, starting, stopping and closing in a fitting sequence is left to
 * the caller.
 */
#include "playsdkinterface.h"

#include "libraryloader.h"

#include <cstring>

namespace {

// Joins the prefix and the entry into one string, so OpenStream becomes "PlayApi_OpenStream". The
// comma at the end is needed because the list separates its entries only by spaces.
#define ORV3_PLAYAPI_NAME(name) "PlayApi_" #name,
// Expanded from the same list as the Slot enum, so a name and its slot share an index: OpenStream
// is the third entry and has index 2 in both.
const char *const kExportNames[] = {ORV3_PLAYAPI_EXPORTS(ORV3_PLAYAPI_NAME)};
#undef ORV3_PLAYAPI_NAME

}  // namespace

// Calls export `name` with the arguments when the library has it, else gives `failed`.
#define PLAY_CALL(name, failed, ...)                                                                               \
    do {                                                                                                           \
        auto fn = reinterpret_cast<decltype(&PlayApi_##name)>(m_procs[P_##name]);                                  \
        return fn ? fn(__VA_ARGS__) : failed;                                                                      \
    } while (0)
// For exports whose result is a flag: nonzero becomes true. The && keeps a null slot from being
// called, so false means either a missing export or a zero from the library; HasExport tells the
// two apart. The return leaves the method that uses the macro, so a statement placed after it
// would not run.
#define PLAY_CALL_BOOL(name, ...)                                                                                  \
    do {                                                                                                           \
        auto fn = reinterpret_cast<decltype(&PlayApi_##name)>(m_procs[P_##name]);                                  \
        return fn && fn(__VA_ARGS__) != 0;                                                                         \
    } while (0)

// The module has to stay loaded while the methods are in use, because the stored addresses are not
// looked up again.
CPlaySdkInterface::CPlaySdkInterface(int fac, void *module) : m_module(module), m_fac(fac)
{
    // The loop below uses one index for both tables; with unequal lengths it would read past the
    // names or leave some unbound.
    static_assert(sizeof kExportNames / sizeof kExportNames[0] == P_Count, "one name per slot");
    for (int i = 0; i < P_Count; ++i)
        m_procs[i] = media::ResolveProc(module, kExportNames[i]);
}

// Compares the whole export name with its prefix: "PlayApi_OpenFile" matches an entry, "OpenFile"
// does not. The name must not be null, since strcmp reads it.
bool CPlaySdkInterface::HasExport(const char *name) const
{
    for (int i = 0; i < P_Count; ++i)
        if (std::strcmp(kExportNames[i], name) == 0)
            return m_procs[i] != nullptr;
    // A name outside the list ends here, even if the library exports it.
    return false;
}

// The first macro argument, not the method's name, selects the slot and the function type. A
// copied line that keeps the old argument can still compile when the parameters agree, and then
// calls the other export.
bool CPlaySdkInterface::InitDDraw(void *window) { PLAY_CALL_BOOL(InitDDraw, window); }
bool CPlaySdkInterface::SetStreamOpenMode(int port, int mode) { PLAY_CALL_BOOL(SetStreamOpenMode, port, mode); }
bool CPlaySdkInterface::OpenStream(int port, const char *header, int headerSize, int bufferSize)
{
    PLAY_CALL_BOOL(OpenStream, port, header, headerSize, bufferSize);
}
bool CPlaySdkInterface::OpenStreamEx(int port, int bufferSize, int streamMode, PlayApiDecodeCallback callback,
                                     int flag, void *user)
{
    PLAY_CALL_BOOL(OpenStreamEx, port, bufferSize, streamMode, callback, flag, user);
}
bool CPlaySdkInterface::CloseStream(int port) { PLAY_CALL_BOOL(CloseStream, port); }
bool CPlaySdkInterface::OpenFile(int port, const char *path) { PLAY_CALL_BOOL(OpenFile, port, path); }
bool CPlaySdkInterface::OpenFileEx(int port, const char *path, PlayApiEmptyCallback empty,
                                   PlayApiDecodeCallback callback, void *user)
{
    PLAY_CALL_BOOL(OpenFileEx, port, path, empty, callback, user);
}
bool CPlaySdkInterface::CloseFile(int port) { PLAY_CALL_BOOL(CloseFile, port); }
bool CPlaySdkInterface::StartPlay(int port, void *window) { PLAY_CALL_BOOL(StartPlay, port, window); }
bool CPlaySdkInterface::StopPlay(int port) { PLAY_CALL_BOOL(StopPlay, port); }
bool CPlaySdkInterface::InputData(int port, const char *data, int length, int dataType)
{
    PLAY_CALL_BOOL(InputData, port, data, length, dataType);
}
bool CPlaySdkInterface::PlaySound(int port) { PLAY_CALL_BOOL(PlaySound, port); }
bool CPlaySdkInterface::StopSoundShare(int port) { PLAY_CALL_BOOL(StopSoundShare, port); }
// With no argument after the name, the macro's call becomes fn().
bool CPlaySdkInterface::StopSound() { PLAY_CALL_BOOL(StopSound); }
bool CPlaySdkInterface::SetVolume(int port, int volume) { PLAY_CALL_BOOL(SetVolume, port, volume); }
// A result of 0 can be the library's own answer or a missing export.
int CPlaySdkInterface::GetVolume(int port) { PLAY_CALL(GetVolume, 0, port); }
bool CPlaySdkInterface::SetColor(int port, int region, int brightness, int contrast, int saturation, int hue)
{
    PLAY_CALL_BOOL(SetColor, port, region, brightness, contrast, saturation, hue);
}
// The pointers go straight to the library. Without the export nothing is written through them, so
// use the four values only after true.
bool CPlaySdkInterface::GetColor(int port, int region, int *brightness, int *contrast, int *saturation, int *hue)
{
    PLAY_CALL_BOOL(GetColor, port, region, brightness, contrast, saturation, hue);
}
bool CPlaySdkInterface::CatchPic(int port, const char *path, int format) { PLAY_CALL_BOOL(CatchPic, port, path, format); }
bool CPlaySdkInterface::StartDataRecord(int port, const char *path, int format)
{
    PLAY_CALL_BOOL(StartDataRecord, port, path, format);
}
bool CPlaySdkInterface::StopDataRecord(int port) { PLAY_CALL_BOOL(StopDataRecord, port); }
bool CPlaySdkInterface::PlayFast(int port) { PLAY_CALL_BOOL(PlayFast, port); }
bool CPlaySdkInterface::PlaySlow(int port) { PLAY_CALL_BOOL(PlaySlow, port); }
// The export takes the flag as a number, 1 for true and 0 for false.
bool CPlaySdkInterface::PlayPause(int port, bool pause) { PLAY_CALL_BOOL(PlayPause, port, pause ? 1 : 0); }
// The spelling is part of the export string and of the playapi.h declaration, so it has to match
// both.
bool CPlaySdkInterface::PlayOneByOneForhead(int port) { PLAY_CALL_BOOL(PlayOneByOneForhead, port); }
bool CPlaySdkInterface::PlayOneByOneBack(int port) { PLAY_CALL_BOOL(PlayOneByOneBack, port); }
bool CPlaySdkInterface::SetPlayPos(int port, float position) { PLAY_CALL_BOOL(SetPlayPos, port, position); }
float CPlaySdkInterface::GetPlayPos(int port) { PLAY_CALL(GetPlayPos, 0.0f, port); }
int CPlaySdkInterface::GetBufferValue(int port, int kind) { PLAY_CALL(GetBufferValue, 0, port, kind); }
int CPlaySdkInterface::GetSourceBufferRemain(int port) { PLAY_CALL(GetSourceBufferRemain, 0, port); }
bool CPlaySdkInterface::ResetSourceBuffer(int port) { PLAY_CALL_BOOL(ResetSourceBuffer, port); }
bool CPlaySdkInterface::ResetBuffer(int port, int kind) { PLAY_CALL_BOOL(ResetBuffer, port, kind); }
bool CPlaySdkInterface::RefreshPlay(int port) { PLAY_CALL_BOOL(RefreshPlay, port); }
// As with GetColor, a missing export leaves both the buffer and *returned as the caller set them.
bool CPlaySdkInterface::QueryInfo(int port, int type, char *buffer, int size, int *returned)
{
    PLAY_CALL_BOOL(QueryInfo, port, type, buffer, size, returned);
}
bool CPlaySdkInterface::SetParam(int port, int id, void *value) { PLAY_CALL_BOOL(SetParam, port, id, value); }
// Neither the callback nor user is kept here; both pass through unchanged, so the caller looks
// after the lifetime of what user points to.
bool CPlaySdkInterface::SetFileEndCallBack(int port, PlayApiFileEndCallback callback, void *user)
{
    PLAY_CALL_BOOL(SetFileEndCallBack, port, callback, user);
}
bool CPlaySdkInterface::SetFileRefCallBack(int port, PlayApiFileRefCallback callback, void *user)
{
    PLAY_CALL_BOOL(SetFileRefCallBack, port, callback, user);
}
bool CPlaySdkInterface::SetDisplayCallBack(int port, PlayApiDisplayCallback callback, void *user)
{
    PLAY_CALL_BOOL(SetDisplayCallBack, port, callback, user);
}
bool CPlaySdkInterface::SetDisplayBuf(int port, int count) { PLAY_CALL_BOOL(SetDisplayBuf, port, count); }
bool CPlaySdkInterface::SetNeedDecodePasswordCallbackFun(int port, PlayApiDecodeErrorCallback callback, void *user)
{
    PLAY_CALL_BOOL(SetNeedDecodePasswordCallbackFun, port, callback, user);
}
bool CPlaySdkInterface::OpenAudioRecord(PlayApiAudioCaptureCallback callback, int bitsPerSample, int sampleRate,
                                        int blockSize, int reserved, void *user)
{
    PLAY_CALL_BOOL(OpenAudioRecord, callback, bitsPerSample, sampleRate, blockSize, reserved, user);
}
bool CPlaySdkInterface::CloseAudioRecord() { PLAY_CALL_BOOL(CloseAudioRecord); }

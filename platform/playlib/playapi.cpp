// The PlayApi_ exports: a table of ports, each an instance of CPlayPort.
#include "playapi.h"

#include "audiocapture.h"
#include "playport.h"
#include "workerpool.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

using playlib::CPlayPort;

namespace {

// Turns the C-style PlayApi_ calls into calls on port objects held in a table indexed by port
// number. Opening builds a port outside the table and publishes it once it is filled, closing
// takes it out before shutting it down, and other port operations borrow a shared pointer for the
// length of one call. One mutex covers the port table and the error hooks, while each port guards
// its own state. A port must be opened before it can be started, fed or adjusted; error hooks and
// the prepare parameter also work on a closed port number.
struct ErrorHook {
    PlayApiDecodeErrorCallback callback = nullptr;
    void *user = nullptr;
};

// Guards the tables; never held while a port works or calls out.
std::mutex g_tableMutex;
// An empty slot means the port is closed. Ownership is shared, so a port removed from the table
// lives on until the calls and the worker still using it let go.
std::shared_ptr<CPlayPort> g_ports[PLAYAPI_MAX_PORTS];
// The decode-error callback belongs to the port number and outlives its streams: callers set it once.
ErrorHook g_errorHooks[PLAYAPI_MAX_PORTS];

// Decoding errors are expected (a stream joined between key pictures, data lost on the network) and are reported
// through the decode-error callback; FFmpeg's own messages would only flood the program's output.
void QuietDecoderLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

bool ValidPort(int port)
{
    return port >= 0 && port < PLAYAPI_MAX_PORTS;
}

// Returns a copy of the pointer, so the port cannot be destroyed under the caller once the lock is
// released. The result is null for a number out of range as well as for a closed port.
std::shared_ptr<CPlayPort> Port(int port)
{
    if (!ValidPort(port))
        return nullptr;
    std::lock_guard<std::mutex> lk(g_tableMutex);
    return g_ports[port];
}

// Opens a port unless it is open already; opener fills the new port and says whether it worked.
template <typename Opener>
PLAYAPI_BOOL OpenPort(int port, Opener opener)
{
    if (!ValidPort(port))
        return 0;
    {
        std::lock_guard<std::mutex> lk(g_tableMutex);
        if (g_ports[port])
            return 0;
    }
    QuietDecoderLog();
    // Announced before the opener runs, so a thread can be made ready while, for instance, a file
    // is being probed.
    playlib::CWorkerPool::Instance().Announce(port);
    auto p = std::make_shared<CPlayPort>(port);
    if (!opener(*p))
        return 0;
    // The opener ran without the lock because it may be slow, so the slot has to be checked again.
    // When this thread loses the race, the lock is released before its unused port is destroyed,
    // as locals go in reverse order.
    std::lock_guard<std::mutex> lk(g_tableMutex);
    if (g_ports[port])
        return 0;  // another thread opened it meanwhile
    // Copying the hook under the same lock that publishes the port leaves no gap: a hook set
    // concurrently is either seen here, or its setter finds the port in the table.
    p->SetErrorCallback(g_errorHooks[port].callback, g_errorHooks[port].user);
    g_ports[port] = std::move(p);
    return 1;
}

PLAYAPI_BOOL ClosePort(int port, CPlayPort::Kind kind)
{
    std::shared_ptr<CPlayPort> p;
    {
        std::lock_guard<std::mutex> lk(g_tableMutex);
        if (!ValidPort(port) || !g_ports[port])
            return 0;
        const bool fileKind = g_ports[port]->GetKind() == CPlayPort::Kind::File;
        // Only the file or non-file distinction counts, so closing a stream also closes a
        // talk-audio port, while a file port needs the file close.
        if (fileKind != (kind == CPlayPort::Kind::File))
            return 0;
        // Emptying the slot under the lock lets just one of several racing closes go on, and frees
        // the number for a new open at once.
        p = std::move(g_ports[port]);
    }
    // Runs without the table lock because it waits for the worker, whose callback may itself be
    // calling into this API. The recording is closed afterwards, when no new start is possible;
    // having none to stop does not make the close fail.
    p->Close();
    p->StopRecord();
    return 1;
}

// Runs f on an open port outside the table lock; a closed or invalid port gives 0 without calling
// f.
template <typename F>
PLAYAPI_BOOL WithPort(int port, F f)
{
    auto p = Port(port);
    return p && f(*p) ? 1 : 0;
}

}  // namespace

extern "C" {

PLAYAPI_BOOL PlayApi_InitDDraw(void *)
{
    return 1;
}

// The worker reads the mode once as its loop begins, so a change made while playing takes effect
// at the next start.
PLAYAPI_BOOL PlayApi_SetStreamOpenMode(int port, int mode)
{
    return WithPort(port, [&](CPlayPort &p) { return p.SetStreamOpenMode(mode); });
}

PLAYAPI_BOOL PlayApi_OpenStream(int port, const char *, int, int bufferSize)
{
    return OpenPort(port, [&](CPlayPort &p) { return p.OpenAudio(bufferSize); });
}

PLAYAPI_BOOL PlayApi_OpenStreamEx(int port, int bufferSize, int streamMode, PlayApiDecodeCallback callback, int,
                                  void *user)
{
    return OpenPort(port, [&](CPlayPort &p) { return p.OpenStream(bufferSize, streamMode, callback, user); });
}

PLAYAPI_BOOL PlayApi_CloseStream(int port)
{
    return ClosePort(port, CPlayPort::Kind::Stream);
}

PLAYAPI_BOOL PlayApi_OpenFile(int port, const char *path)
{
    return PlayApi_OpenFileEx(port, path, nullptr, nullptr, nullptr);
}

PLAYAPI_BOOL PlayApi_OpenFileEx(int port, const char *path, PlayApiEmptyCallback, PlayApiDecodeCallback callback,
                                void *user)
{
    if (!path || !*path)
        return 0;
    // Reads at most 4096 bytes of the path, so a longer one is cut there.
    const std::string file(path, strnlen(path, 4096));
    return OpenPort(port, [&](CPlayPort &p) { return p.OpenFile(file, callback, user); });
}

PLAYAPI_BOOL PlayApi_CloseFile(int port)
{
    return ClosePort(port, CPlayPort::Kind::File);
}

PLAYAPI_BOOL PlayApi_StartPlay(int port, void *)
{
    return WithPort(port, [](CPlayPort &p) { return p.Start(); });
}

PLAYAPI_BOOL PlayApi_StopPlay(int port)
{
    return WithPort(port, [](CPlayPort &p) { return p.Stop(); });
}

// The block is copied before the call returns, so the caller may reuse its buffer. With a limit of
// 65536 and 60000 bytes queued, a block of 10000 is refused and can be offered again later; an
// empty queue takes a block even above the limit.
PLAYAPI_BOOL PlayApi_InputData(int port, const char *data, int length, int dataType)
{
    return WithPort(port, [&](CPlayPort &p) {
        return p.Input(reinterpret_cast<const uint8_t *>(data), length, dataType);
    });
}

PLAYAPI_BOOL PlayApi_PlaySound(int port)
{
    return WithPort(port, [](CPlayPort &p) { return p.SetSound(true); });
}

PLAYAPI_BOOL PlayApi_StopSoundShare(int port)
{
    return WithPort(port, [](CPlayPort &p) { return p.SetSound(false); });
}

PLAYAPI_BOOL PlayApi_StopSound(void)
{
    std::shared_ptr<CPlayPort> ports[PLAYAPI_MAX_PORTS];
    {
        // The pointers are copied first so that the ports are called without the table lock.
        std::lock_guard<std::mutex> lk(g_tableMutex);
        for (int i = 0; i < PLAYAPI_MAX_PORTS; ++i)
            ports[i] = g_ports[i];
    }
    for (auto &p : ports)
        if (p)
            p->SetSound(false);
    return 1;
}

PLAYAPI_BOOL PlayApi_SetVolume(int port, int volume)
{
    return WithPort(port, [&](CPlayPort &p) { return p.SetVolume(volume); });
}

int PlayApi_GetVolume(int port)
{
    auto p = Port(port);
    return p ? p->Volume() : 0;
}

PLAYAPI_BOOL PlayApi_SetColor(int port, int, int brightness, int contrast, int saturation, int hue)
{
    return WithPort(port, [&](CPlayPort &p) { return p.SetColor(brightness, contrast, saturation, hue); });
}

PLAYAPI_BOOL PlayApi_GetColor(int port, int, int *brightness, int *contrast, int *saturation, int *hue)
{
    return WithPort(port, [&](CPlayPort &p) {
        p.GetColor(brightness, contrast, saturation, hue);
        return true;
    });
}

PLAYAPI_BOOL PlayApi_CatchPic(int port, const char *path, int format)
{
    if (!path)
        return 0;
    return WithPort(port, [&](CPlayPort &p) { return p.CatchPicture(path, format); });
}

PLAYAPI_BOOL PlayApi_StartDataRecord(int port, const char *path, int)
{
    if (!path)
        return 0;
    return WithPort(port, [&](CPlayPort &p) { return p.StartRecord(path); });
}

PLAYAPI_BOOL PlayApi_StopDataRecord(int port)
{
    return WithPort(port, [](CPlayPort &p) { return p.StopRecord(); });
}

// Each call doubles the speed, up to 16 times normal: from normal speed four calls succeed and the
// fifth gives 0. PlayApi_PlaySlow halves it in the same way down to 1/16.
PLAYAPI_BOOL PlayApi_PlayFast(int port)
{
    return WithPort(port, [](CPlayPort &p) { return p.Faster(); });
}

PLAYAPI_BOOL PlayApi_PlaySlow(int port)
{
    return WithPort(port, [](CPlayPort &p) { return p.Slower(); });
}

PLAYAPI_BOOL PlayApi_PlayPause(int port, PLAYAPI_BOOL pause)
{
    return WithPort(port, [&](CPlayPort &p) { return p.Pause(pause != 0); });
}

// Leaves the port paused with one more picture allowed through; calls add up until a pause or
// resume clears them.
PLAYAPI_BOOL PlayApi_PlayOneByOneForhead(int port)
{
    return WithPort(port, [](CPlayPort &p) { return p.StepForward(); });
}

PLAYAPI_BOOL PlayApi_PlayOneByOneBack(int port)
{
    return WithPort(port, [](CPlayPort &p) { return p.StepBack(); });
}

// Refuses a value outside 0 to 1, NaN included, and a port that is not playing a file. The worker
// does the seek later, so success means the request was accepted.
PLAYAPI_BOOL PlayApi_SetPlayPos(int port, float position)
{
    return WithPort(port, [&](CPlayPort &p) { return p.SetPosition(position); });
}

float PlayApi_GetPlayPos(int port)
{
    auto p = Port(port);
    return p ? p->Position() : 0.0f;
}

int PlayApi_GetBufferValue(int port, int kind)
{
    auto p = Port(port);
    if (!p)
        return 0;
    return kind == PLAYAPI_BUF_SOURCE ? p->QueuedBytes() : 0;
}

int PlayApi_GetSourceBufferRemain(int port)
{
    auto p = Port(port);
    return p ? p->QueuedBytes() : 0;
}

PLAYAPI_BOOL PlayApi_ResetSourceBuffer(int port)
{
    return WithPort(port, [](CPlayPort &p) { return p.ResetSource(); });
}

// Both choices empty the input queue; a kind other than the source buffer also asks a stream's
// worker to reset its decoder.
PLAYAPI_BOOL PlayApi_ResetBuffer(int port, int kind)
{
    return WithPort(port, [&](CPlayPort &p) { return kind == PLAYAPI_BUF_SOURCE ? p.ResetSource() : p.ResetDecoder(); });
}

PLAYAPI_BOOL PlayApi_RefreshPlay(int port)
{
    return WithPort(port, [](CPlayPort &p) { return p.Refresh(); });
}

PLAYAPI_BOOL PlayApi_QueryInfo(int port, int type, char *buffer, int size, int *returned)
{
    // The answer is six ints, so with 4-byte ints the buffer needs 24 bytes: year, month, day,
    // hour, minute and second in local time.
    if (type != PLAYAPI_INFO_OSD_TIME || !buffer || size < int(6 * sizeof(int)))
        return 0;
    return WithPort(port, [&](CPlayPort &p) {
        int t[6];
        if (!p.OsdTime(t))
            return false;
        // Copied bytewise because a char buffer need not be aligned for int.
        std::memcpy(buffer, t, sizeof t);
        if (returned)
            *returned = int(sizeof t);
        return true;
    });
}

PLAYAPI_BOOL PlayApi_SetParam(int port, int id, void *value)
{
    // Handled before the port lookup, since the port is normally not open yet.
    if (id == PLAYAPI_PARAM_PREPARE) {
        if (!ValidPort(port))
            return 0;
        // The value, when given, is how long (ms, at most 1000) the caller waits for the port's thread to be ready.
        const int waitMs = value ? std::min(std::max(*static_cast<const int *>(value), 0), 1000) : 0;
        playlib::CWorkerPool::Instance().Announce(port, std::chrono::milliseconds(waitMs));
        return 1;
    }
    return WithPort(port, [&](CPlayPort &p) { return p.SetParam(id, value); });
}

// Needs an open port, unlike the decode-error hook, and is not carried over to the next file
// opened on that number.
PLAYAPI_BOOL PlayApi_SetFileEndCallBack(int port, PlayApiFileEndCallback callback, void *user)
{
    return WithPort(port, [&](CPlayPort &p) { return p.SetFileEndCallback(callback, user); });
}

PLAYAPI_BOOL PlayApi_SetFileRefCallBack(int port, PlayApiFileRefCallback, void *)
{
    return ValidPort(port) ? 1 : 0;
}

PLAYAPI_BOOL PlayApi_SetDisplayCallBack(int port, PlayApiDisplayCallback, void *)
{
    return ValidPort(port) ? 1 : 0;
}

PLAYAPI_BOOL PlayApi_SetDisplayBuf(int port, int count)
{
    return ValidPort(port) && count > 0 ? 1 : 0;
}

PLAYAPI_BOOL PlayApi_SetNeedDecodePasswordCallbackFun(int port, PlayApiDecodeErrorCallback callback, void *user)
{
    if (!ValidPort(port))
        return 0;
    std::shared_ptr<CPlayPort> p;
    {
        std::lock_guard<std::mutex> lk(g_tableMutex);
        // Stored even when the port is closed, so that the next open picks it up; null removes the
        // hook.
        g_errorHooks[port] = ErrorHook{callback, user};
        p = g_ports[port];
    }
    // An open port keeps its own copy of the hook and has to be told separately, here without the
    // table lock.
    if (p)
        p->SetErrorCallback(callback, user);
    return 1;
}

PLAYAPI_BOOL PlayApi_OpenAudioRecord(PlayApiAudioCaptureCallback callback, int bitsPerSample, int sampleRate,
                                     int blockSize, int, void *user)
{
    return playlib::StartAudioCapture(callback, bitsPerSample, sampleRate, blockSize, user) ? 1 : 0;
}

PLAYAPI_BOOL PlayApi_CloseAudioRecord(void)
{
    return playlib::StopAudioCapture() ? 1 : 0;
}

}  // extern "C"

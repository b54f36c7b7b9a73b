// A play library for the loader and decode-channel tests: notes when it is loaded. The small build exports a single
// function; the full build (FAKE_FULL) exports every PlayApi_ function, journals each call with its arguments, and
// answers from a table the test sets, plus three FakePlay_ functions for the test itself.
#include <playapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

// The constructor of the static g_note runs when the library is loaded, so each load adds one line
// to the log without any function being called. The line has the same three columns as those of
// the fake adapter: a word, a number and a folder.
struct LoadNote {
    LoadNote()
    {
        if (const char *log = std::getenv("ORV3_FAKE_SDK_LOG"))
            if (FILE *f = std::fopen(log, "a")) {
                std::fprintf(f, "play 0 -\n");
                std::fclose(f);
            }
    }
} g_note;

}  // namespace

#ifndef FAKE_FULL

// The small build answers 1 without journaling, and a lookup of any other PlayApi_ name finds
// nothing.
extern "C" PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StopSound(void)
{
    return 1;
}

#else

namespace {

// Guards the journal, the failure list and the hooks. It is not recursive, so Call must not be
// made while it is held.
std::mutex g_mutex;
std::string g_journal;            // one line per call: Name(arg,arg,...)
std::set<std::string> g_failing;  // names that answer false

// What a test needs to play the decoder: the callback given at open time and the user pointer that
// goes back with it.
struct StreamHook {
    PlayApiDecodeCallback callback = nullptr;
    void *user = nullptr;
};
// Indexed by port. A successful OpenStreamEx or OpenFileEx fills the slot, and the close functions
// leave it as it is.
StreamHook g_hooks[PLAYAPI_MAX_PORTS];

// Writes an address as "@" and hex, or "0" for null, so that a test can build the same text from
// its own pointer.
std::string Ptr(const void *p)
{
    if (!p)
        return "0";
    char b[32];
    std::snprintf(b, sizeof b, "@%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return b;
}

std::string Str(const char *s)
{
    // The quotes keep an empty string, written as "", apart from a null pointer, written as 0.
    return s ? "\"" + std::string(s) + "\"" : "0";
}

// Journals the call and answers whether it succeeds.
PLAYAPI_BOOL Call(const char *name, const char *fmt = "", ...)
{
    // Arguments longer than 1023 characters are cut by vsnprintf rather than overflowing.
    char args[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(args, sizeof args, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lk(g_mutex);
    // Call("SetVolume", "%d,%d", 2, 50) adds the line SetVolume(2,50). The line is added before
    // the failure list is consulted, so failing calls appear in the journal too.
    g_journal += std::string(name) + "(" + args + ")\n";
    return g_failing.count(name) ? 0 : 1;
}

}  // namespace

// The pointer comes from a temporary string that lives until the end of the full expression, which
// is long enough for use as an argument of Call but not for keeping.
#define S(x) Str(x).c_str()
#define P(x) Ptr(reinterpret_cast<const void *>(x)).c_str()

extern "C" {

// The journal since the last call, and a comma-separated list of the names that answer false from now on.
PLAYAPI_EXPORT int FakePlay_TakeJournal(char *buffer, int size)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    // The length is taken before clearing and does not count the terminator. With a null buffer or
    // a size of 0 the function only reports it, which lets the caller allocate first.
    const int n = int(g_journal.size());
    if (buffer && size > 0) {
        std::snprintf(buffer, size_t(size), "%s", g_journal.c_str());
        g_journal.clear();
    }
    return n;
}

PLAYAPI_EXPORT void FakePlay_SetFailing(const char *names)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    // The new list replaces the old one, so null or an empty string means that nothing fails.
    g_failing.clear();
    std::string all = names ? names : "";
    size_t at = 0;
    // With "OpenStream,StartPlay" the comma is at 10, so the first name is the first 10 characters
    // and the search goes on at 11. After a trailing comma at equals the size, where substr is
    // still valid and gives an empty name, which is skipped.
    while (at <= all.size()) {
        const size_t comma = all.find(',', at);
        const std::string name = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!name.empty())
            g_failing.insert(name);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
}

// Hands a picture to the frame callback of an open stream or file, as the decoding thread would.
PLAYAPI_EXPORT void FakePlay_Deliver(int port, const char *frame, int size, int width, int height)
{
    // The hook is copied under the lock and called after the lock is released. A callback that
    // calls a PlayApi_ function would otherwise wait for a mutex its own thread holds.
    StreamHook hook;
    {
        std::lock_guard<std::mutex> lk(g_mutex);
        if (port >= 0 && port < PLAYAPI_MAX_PORTS)
            hook = g_hooks[port];
    }
    // A port that is out of range or was never opened with a callback leaves the hook empty, and
    // the picture is dropped.
    if (hook.callback)
        hook.callback(port, frame, size, width, height, 0, 0, hook.user);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_InitDDraw(void *window)
{
    return Call("InitDDraw", "%s", P(window));
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetStreamOpenMode(int port, int mode)
{
    return Call("SetStreamOpenMode", "%d,%d", port, mode);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenStream(int port, const char *header, int headerSize, int bufferSize)
{
    // The header is journaled by address, not by content. This form of open takes no callback, so
    // it leaves the port's hook alone.
    return Call("OpenStream", "%d,%s,%d,%d", port, P(header), headerSize, bufferSize);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenStreamEx(int port, int bufferSize, int streamMode,
                                                 PlayApiDecodeCallback callback, int flag, void *user)
{
    // Call takes and releases the mutex itself, so the lock for the hook is only taken afterwards.
    const PLAYAPI_BOOL ok = Call("OpenStreamEx", "%d,%d,%d,%s,%d,%s", port, bufferSize, streamMode, P(callback), flag,
                                 P(user));
    // An open that is told to fail stores nothing, so the port keeps the hook it had.
    if (ok && port >= 0 && port < PLAYAPI_MAX_PORTS) {
        std::lock_guard<std::mutex> lk(g_mutex);
        g_hooks[port] = StreamHook{callback, user};
    }
    return ok;
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_CloseStream(int port)
{
    return Call("CloseStream", "%d", port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenFile(int port, const char *path)
{
    return Call("OpenFile", "%d,%s", port, S(path));
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenFileEx(int port, const char *path, PlayApiEmptyCallback empty,
                                               PlayApiDecodeCallback callback, void *user)
{
    // Only the decode callback is stored for FakePlay_Deliver. The empty callback appears in the
    // journal and is not called.
    const PLAYAPI_BOOL ok = Call("OpenFileEx", "%d,%s,%s,%s,%s", port, S(path), P(empty), P(callback), P(user));
    if (ok && port >= 0 && port < PLAYAPI_MAX_PORTS) {
        std::lock_guard<std::mutex> lk(g_mutex);
        g_hooks[port] = StreamHook{callback, user};
    }
    return ok;
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_CloseFile(int port)
{
    return Call("CloseFile", "%d", port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StartPlay(int port, void *window)
{
    return Call("StartPlay", "%d,%s", port, P(window));
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StopPlay(int port)
{
    return Call("StopPlay", "%d", port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_InputData(int port, const char *data, int length, int dataType)
{
    // The data pointer is journaled but not read, so a test can check which buffer was passed and
    // its length, not the bytes.
    return Call("InputData", "%d,%s,%d,%d", port, P(data), length, dataType);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlaySound(int port)
{
    return Call("PlaySound", "%d", port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StopSoundShare(int port)
{
    return Call("StopSoundShare", "%d", port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StopSound(void)
{
    return Call("StopSound");
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetVolume(int port, int volume)
{
    return Call("SetVolume", "%d,%d", port, volume);
}

PLAYAPI_EXPORT int PlayApi_GetVolume(int port)
{
    // A fixed value that a test can recognise on its way back through the caller, or 0 when the
    // call is told to fail.
    return Call("GetVolume", "%d", port) ? 4321 : 0;
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetColor(int port, int region, int brightness, int contrast, int saturation,
                                             int hue)
{
    return Call("SetColor", "%d,%d,%d,%d,%d,%d", port, region, brightness, contrast, saturation, hue);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_GetColor(int port, int region, int *brightness, int *contrast, int *saturation,
                                             int *hue)
{
    char seen[64];
    // The incoming values are journaled as well, run together without separators: four zeros
    // appear as 0000, and a null pointer counts as -1. This shows whether the caller set its
    // variables before asking.
    std::snprintf(seen, sizeof seen, "%d%d%d%d", brightness ? *brightness : -1, contrast ? *contrast : -1,
                  saturation ? *saturation : -1, hue ? *hue : -1);
    const PLAYAPI_BOOL ok = Call("GetColor", "%d,%d,%s", port, region, seen);
    // The four values are written together or not at all. If one pointer is null the call still
    // answers 1 but changes nothing.
    if (ok && brightness && contrast && saturation && hue) {
        *brightness = 11;
        *contrast = 22;
        *saturation = 33;
        *hue = 44;
    }
    return ok;
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_CatchPic(int port, const char *path, int format)
{
    // The path appears in quotes, as in CatchPic(0,"/tmp/a.bmp",1), and no picture file is
    // written.
    return Call("CatchPic", "%d,%s,%d", port, S(path), format);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StartDataRecord(int port, const char *path, int format)
{
    return Call("StartDataRecord", "%d,%s,%d", port, S(path), format);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_StopDataRecord(int port)
{
    return Call("StopDataRecord", "%d", port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlayFast(int port)
{
    return Call("PlayFast", "%d", port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlaySlow(int port)
{
    return Call("PlaySlow", "%d", port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlayPause(int port, PLAYAPI_BOOL pause)
{
    return Call("PlayPause", "%d,%d", port, pause);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlayOneByOneForhead(int port)
{
    return Call("PlayOneByOneForhead", "%d", port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_PlayOneByOneBack(int port)
{
    return Call("PlayOneByOneBack", "%d", port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetPlayPos(int port, float position)
{
    // %g drops trailing zeros, so a position of 0.5 on port 0 is journaled as SetPlayPos(0,0.5).
    return Call("SetPlayPos", "%d,%g", port, double(position));
}

PLAYAPI_EXPORT float PlayApi_GetPlayPos(int port)
{
    // 0.25 is exact in binary, so a test can compare it without a tolerance.
    return Call("GetPlayPos", "%d", port) ? 0.25f : 0.0f;
}

PLAYAPI_EXPORT int PlayApi_GetBufferValue(int port, int kind)
{
    // The answer does not depend on kind. It differs from the 88 of GetSourceBufferRemain, so a
    // test can tell which of the two was asked.
    return Call("GetBufferValue", "%d,%d", port, kind) ? 77 : 0;
}

PLAYAPI_EXPORT int PlayApi_GetSourceBufferRemain(int port)
{
    return Call("GetSourceBufferRemain", "%d", port) ? 88 : 0;
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_ResetSourceBuffer(int port)
{
    return Call("ResetSourceBuffer", "%d", port);
}

// Kind 1 on port 0 is journaled as ResetBuffer1(0,1), and kind 3 as ResetBuffer(0,3). The same
// names are used in the failure list.
PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_ResetBuffer(int port, int kind)
{
    // Named by kind, so a test can fail one of the two resets.
    return Call(kind == 1 ? "ResetBuffer1" : "ResetBuffer", "%d,%d", port, kind);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_RefreshPlay(int port)
{
    return Call("RefreshPlay", "%d", port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_QueryInfo(int port, int type, char *buffer, int size, int *returned)
{
    // Neither buffer nor returned is written, even when the answer is 1, so the caller sees
    // whatever it put there.
    return Call("QueryInfo", "%d,%d,%s,%d,%s", port, type, P(buffer), size, P(returned));
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetParam(int port, int id, void *value)
{
    // Journals the address of the value, not what it points to.
    return Call("SetParam", "%d,%d,%s", port, id, P(value));
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetFileEndCallBack(int port, PlayApiFileEndCallback callback, void *user)
{
    // This callback and those of the setters below are only journaled. FakePlay_Deliver does not
    // call them.
    return Call("SetFileEndCallBack", "%d,%s,%s", port, P(callback), P(user));
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetFileRefCallBack(int port, PlayApiFileRefCallback callback, void *user)
{
    return Call("SetFileRefCallBack", "%d,%s,%s", port, P(callback), P(user));
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetDisplayCallBack(int port, PlayApiDisplayCallback callback, void *user)
{
    return Call("SetDisplayCallBack", "%d,%s,%s", port, P(callback), P(user));
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetDisplayBuf(int port, int count)
{
    return Call("SetDisplayBuf", "%d,%d", port, count);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_SetNeedDecodePasswordCallbackFun(int port, PlayApiDecodeErrorCallback callback,
                                                                      void *user)
{
    return Call("SetNeedDecodePasswordCallbackFun", "%d,%s,%s", port, P(callback), P(user));
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenAudioRecord(PlayApiAudioCaptureCallback callback, int bitsPerSample,
                                                    int sampleRate, int blockSize, int reserved, void *user)
{
    // No capture starts and the callback is not called. The journal line keeps the parameter
    // order, with the callback first and the user pointer last.
    return Call("OpenAudioRecord", "%s,%d,%d,%d,%d,%s", P(callback), bitsPerSample, sampleRate, blockSize, reserved,
                P(user));
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_CloseAudioRecord(void)
{
    // Without a format the argument text is empty, so the line reads CloseAudioRecord().
    return Call("CloseAudioRecord");
}

}  // extern "C"

#endif

// The exports of the framed play library that differ from the plain one: stream input goes through a framed reader
// per port, and a framed file is opened as the video stream it holds. The plain functions are built under the
// PlayApiRaw_ names (see CMakeLists.txt) and called from here.
#include "framedreader.h"
#include "playapi.h"

#undef PlayApi_InputData
#undef PlayApi_OpenStreamEx
#undef PlayApi_CloseStream
#undef PlayApi_ResetSourceBuffer
#undef PlayApi_OpenFile
#undef PlayApi_OpenFileEx
#undef PlayApi_CloseFile

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

using playframed::CFramedReader;

namespace {

struct PortState {
    std::mutex lock;
    CFramedReader reader;
    std::string tempFile;   // the video stream taken out of a framed file, removed on close
};

PortState *Port(int port)
{
    static PortState ports[PLAYAPI_MAX_PORTS];
    return port >= 0 && port < PLAYAPI_MAX_PORTS ? &ports[port] : nullptr;
}

void RemoveTemp(PortState &state)
{
    if (!state.tempFile.empty()) {
        std::remove(state.tempFile.c_str());
        state.tempFile.clear();
    }
}

// Writes the video frames of a framed file to a new temporary file; its path, or empty when path is not a framed
// file (or cannot be read).
std::string UnframeFile(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    uint8_t first[4] = {};
    in.read(reinterpret_cast<char *>(first), 4);
    if (in.gcount() != 4 || !CFramedReader::StartsFramed(first, 4))
        return std::string();
    in.seekg(0);
    char name[] = "/tmp/orv3-framed-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return std::string();
    close(fd);
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    CFramedReader reader;
    const CFramedReader::Sink sink = [&](const uint8_t *frame, size_t length) {
        out.write(reinterpret_cast<const char *>(frame), static_cast<std::streamsize>(length));
        return true;
    };
    std::vector<char> block(1 << 16);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.gcount() > 0)
            reader.Input(reinterpret_cast<const uint8_t *>(block.data()), size_t(in.gcount()), sink);
    }
    out.close();
    if (!out) {
        std::remove(name);
        return std::string();
    }
    return name;
}

}  // namespace

extern "C" {

PLAYAPI_BOOL PlayApiRaw_InputData(int port, const char *data, int length, int dataType);
PLAYAPI_BOOL PlayApiRaw_OpenStreamEx(int port, int bufferSize, int streamMode, PlayApiDecodeCallback callback,
                                     int flag, void *user);
PLAYAPI_BOOL PlayApiRaw_CloseStream(int port);
PLAYAPI_BOOL PlayApiRaw_ResetSourceBuffer(int port);
PLAYAPI_BOOL PlayApiRaw_OpenFileEx(int port, const char *path, PlayApiEmptyCallback empty,
                                   PlayApiDecodeCallback callback, void *user);
PLAYAPI_BOOL PlayApiRaw_CloseFile(int port);

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_InputData(int port, const char *data, int length, int dataType)
{
    PortState *state = Port(port);
    if (!state || length < 0 || (!data && length > 0))
        return 0;
    // Every type goes through the reader: the frame headers, not the type, tell video (type 3 here) from audio.
    (void)dataType;
    std::lock_guard<std::mutex> guard(state->lock);
    return state->reader.Input(reinterpret_cast<const uint8_t *>(data), size_t(length),
                               [port](const uint8_t *frame, size_t frameLength) {
                                   return PlayApiRaw_InputData(port, reinterpret_cast<const char *>(frame),
                                                               int(frameLength), 0) != 0;
                               })
               ? 1
               : 0;
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenStreamEx(int port, int bufferSize, int streamMode,
                                                 PlayApiDecodeCallback callback, int flag, void *user)
{
    PortState *state = Port(port);
    if (!state)
        return 0;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->reader.Reset();
    }
    return PlayApiRaw_OpenStreamEx(port, bufferSize, streamMode, callback, flag, user);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_CloseStream(int port)
{
    if (PortState *state = Port(port)) {
        std::lock_guard<std::mutex> guard(state->lock);
        state->reader.Reset();
    }
    return PlayApiRaw_CloseStream(port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_ResetSourceBuffer(int port)
{
    if (PortState *state = Port(port)) {
        std::lock_guard<std::mutex> guard(state->lock);
        state->reader.Reset();
    }
    return PlayApiRaw_ResetSourceBuffer(port);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenFileEx(int port, const char *path, PlayApiEmptyCallback empty,
                                               PlayApiDecodeCallback callback, void *user)
{
    PortState *state = Port(port);
    if (!state || !path || !*path)
        return 0;
    std::lock_guard<std::mutex> guard(state->lock);
    RemoveTemp(*state);
    const std::string unframed = UnframeFile(path);
    if (unframed.empty())
        return PlayApiRaw_OpenFileEx(port, path, empty, callback, user);
    state->tempFile = unframed;
    const PLAYAPI_BOOL opened = PlayApiRaw_OpenFileEx(port, unframed.c_str(), empty, callback, user);
    if (!opened)
        RemoveTemp(*state);
    return opened;
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_OpenFile(int port, const char *path)
{
    return PlayApi_OpenFileEx(port, path, nullptr, nullptr, nullptr);
}

PLAYAPI_EXPORT PLAYAPI_BOOL PlayApi_CloseFile(int port)
{
    const PLAYAPI_BOOL closed = PlayApiRaw_CloseFile(port);
    if (PortState *state = Port(port)) {
        std::lock_guard<std::mutex> guard(state->lock);
        RemoveTemp(*state);
    }
    return closed;
}

}  // extern "C"

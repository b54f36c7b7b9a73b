// Live streams of the dhnetsdk stand-in: devsim's frames repackaged as the vendor stream (vendorpacket.h).
#include "dhstate.h"
#include "vendorpacket.h"

#include <ctime>

using namespace dh;

namespace {

vendorstream::PacketInfo FrameTime()
{
    vendorstream::PacketInfo info;
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    info.year = uint16_t(local.tm_year + 1900);
    info.month = uint8_t(local.tm_mon + 1);
    info.day = uint8_t(local.tm_mday);
    info.hour = uint8_t(local.tm_hour);
    info.minute = uint8_t(local.tm_min);
    info.second = uint8_t(local.tm_sec);
    return info;
}

// One devsim frame to the data callback, as one packet handed over in two blocks (header and payload apart, as
// a network read may split it).
void Deliver(int handle, const std::shared_ptr<Stream> &stream, int frameType, int64_t timestampMs,
             const uint8_t *data, size_t length)
{
    if (length > vendorstream::kMaxPayload)
        return;
    vendorstream::PacketInfo info = FrameTime();
    // The callback runs under the stream's lock, so clearing it (ordinal 20) waits for a delivery in progress.
    std::lock_guard<std::recursive_mutex> lock(stream->lock);
    DhDataCallback callback = stream->callback;
    void *user = stream->user;
    if (!callback)
        return;
    {
        if (frameType == devsim::FrameAudio) {
            info.kind = vendorstream::kKindAudio;
            info.audioFormat = vendorstream::kAudioAlaw;
            info.bitsPerSample = 8;
            info.sampleRate = 8000;
        } else {
            if (frameType == devsim::FrameVideoI)
                ReadH264Size(data, length, &stream->width, &stream->height);
            if (stream->lastVideoMs >= 0 && timestampMs > stream->lastVideoMs)
                stream->frameRate = int(std::min<int64_t>(120, (1000 + (timestampMs - stream->lastVideoMs) / 2) /
                                                                   (timestampMs - stream->lastVideoMs)));
            stream->lastVideoMs = timestampMs;
            info.kind = vendorstream::kKindVideo;
            info.subKind = frameType == devsim::FrameVideoI ? 0 : 1;
            info.frameRate = uint8_t(stream->frameRate);
            info.width = uint16_t(stream->width);
            info.height = uint16_t(stream->height);
        }
    }
    std::vector<uint8_t> packet;
    vendorstream::AppendPacket(info, data, uint32_t(length), &packet);
    const size_t split = vendorstream::kHeaderSize / 2;
    callback(handle, 0, packet.data(), uint32_t(split), user);
    callback(handle, 0, packet.data() + split, uint32_t(packet.size() - split), user);
}

} // namespace

namespace dhsdk {

int RealPlay(int loginHandle, int channel, int, int code)
{
    auto login = FindLogin(loginHandle);
    if (!login)
        return 0;
    if (code < 0 || code > DH_STREAM_SUB || code == 1) {
        SetError(DH_ERR_ARGUMENT);
        return 0;
    }
    auto stream = std::make_shared<Stream>();
    stream->login = login;
    int handle;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        handle = NewHandle();
    }
    std::weak_ptr<Stream> weak = stream;
    const int rc = login->client->StartStream(
        channel, code == DH_STREAM_SUB ? 1 : 0,
        [handle, weak](int, int frameType, int64_t timestampMs, const uint8_t *data, size_t length) {
            if (auto self = weak.lock())
                Deliver(handle, self, frameType, timestampMs, data, length);
        },
        &stream->streamId, 5000);
    if (rc != devsim::Ok) {
        SetError(ErrorOf(rc));
        return 0;
    }
    std::lock_guard<std::mutex> lock(Sdk().lock);
    Sdk().streams[handle] = stream;
    return handle;
}

int SetDataCallback(int handle, DhDataCallback callback, void *user)
{
    std::shared_ptr<Stream> stream = FindEntry(Sdk().streams, handle);
    if (!stream)
        return 0;
    // Deliveries hold this lock: the old callback is not called after this returns (a call from inside it goes on).
    std::lock_guard<std::recursive_mutex> lock(stream->lock);
    stream->callback = callback;
    stream->user = user;
    return 1;
}

int StopRealPlay(int handle)
{
    std::shared_ptr<Stream> stream = FindEntry(Sdk().streams, handle, true);
    if (!stream)
        return 0;
    stream->login->client->StopStream(stream->streamId, 3000);
    return 1;
}

} // namespace dhsdk

// Live streams of the TEKSDK stand-in: devsim's H.264 access units leave as
// RTP packets (data type 4), behind a stream header (type 1), with a status
// block (type 5) now and then; the test switches reorder, drop and repeat
// packets on the way.
#include "tekstate.h"

#include <algorithm>
#include <cstring>

using namespace tek;

namespace {

enum { STATUS_EVERY_FRAMES = 50 };

void PutU32(uint8_t *to, uint32_t value)
{
    to[0] = uint8_t(value >> 24);
    to[1] = uint8_t(value >> 16);
    to[2] = uint8_t(value >> 8);
    to[3] = uint8_t(value);
}

void Send(int handle, TekDataCallback callback, void *user, uint32_t type, std::vector<uint8_t> &block)
{
    callback(handle, type, block.data(), static_cast<uint32_t>(block.size()), user);
}

} // namespace

namespace tek {

void DeliverFrame(Stream &s, int frameType, int64_t timestampMs, const uint8_t *data, size_t length)
{
    if (frameType != 1 && frameType != 2)
        return;   // audio is not carried
    TekDataCallback callback;
    void *user;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        callback = s.callback;
        user = s.user;
    }
    // Nothing is packetised before a callback is set, so the switches count
    // the packets the caller sees.
    if (!callback || !s.packetiser || !s.packetiser->IsValid())
        return;
    // A stream starts at a key frame, as a device's encoder starts one.
    if (!s.started && frameType != 1)
        return;
    s.started = true;
    if (!s.headerSent) {
        std::vector<uint8_t> header(TEK_HEADER_SIZE, 0);
        std::memcpy(header.data(), "TEKH", 4);
        PutU32(&header[4], 1);      // version
        PutU32(&header[8], 96);     // RTP payload type
        PutU32(&header[12], 90000); // RTP clock
        PutU32(&header[16], uint32_t(s.channel));
        Send(s.handle, callback, user, TEK_DATA_HEADER, header);
        s.headerSent = true;
    }
    std::vector<std::vector<uint8_t>> packets = s.packetiser->Packetise(data, length, timestampMs);
    for (std::vector<uint8_t> &packet : packets) {
        ++s.packets;
        if (s.switches.drop > 0 && s.packets == s.switches.drop)
            continue;
        const int copies = (s.switches.dup > 0 && s.packets % s.switches.dup == 0) ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            if (s.switches.reorder > 1) {
                s.held.push_back(packet);
                if (int(s.held.size()) == s.switches.reorder) {
                    for (auto it = s.held.rbegin(); it != s.held.rend(); ++it)
                        Send(s.handle, callback, user, TEK_DATA_RTP, *it);
                    s.held.clear();
                }
            } else {
                Send(s.handle, callback, user, TEK_DATA_RTP, packet);
            }
        }
    }
    if (++s.frames % STATUS_EVERY_FRAMES == 0) {
        std::vector<uint8_t> status(TEK_STATUS_SIZE, 0);
        std::memcpy(status.data(), "TEKS", 4);
        PutU32(&status[4], uint32_t(s.frames));
        PutU32(&status[8], uint32_t(s.packets));
        Send(s.handle, callback, user, TEK_DATA_STATUS, status);
    }
}

} // namespace tek

namespace tek {

int OpenStream(const std::shared_ptr<Stream> &stream, devsim::Client &client, int *id, int waitMs)
{
    // A stream opened again starts at a key frame; its RTP sequence goes on, as on one unbroken stream.
    stream->started = false;
    // Weak: a stop made from inside the data callback drops the stream while that delivery still runs on it.
    std::weak_ptr<Stream> weak = stream;
    return client.StartStream(
        stream->channel, stream->sub,
        [weak](int, int frameType, int64_t timestampMs, const uint8_t *data, size_t length) {
            if (std::shared_ptr<Stream> s = weak.lock())
                DeliverFrame(*s, frameType, timestampMs, data, length);
        },
        id, waitMs);
}

sdkstandin::DeviceLink::Resumed ResumeLogin(const std::weak_ptr<Login> &weak,
                                            const std::shared_ptr<devsim::Client> &client)
{
    using Resumed = sdkstandin::DeviceLink::Resumed;
    std::shared_ptr<Login> login = weak.lock();
    if (!login)
        return Resumed::Gone;
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        for (auto &entry : Sdk().streams)
            if (entry.second->login == login)
                streams.push_back(entry.second);
    }
    // One that does not open now (the device busy or late) is tried again at the next interval.
    bool all = true;
    for (auto &stream : streams) {
        if (login->link->Ended())
            break;
        all &= stream->session.Reopen(client, [&stream](devsim::Client &c, int *id) {
            return OpenStream(stream, c, id, sdkstandin::kReopenWaitMs);
        }) == devsim::Ok;
    }
    return all ? Resumed::All : Resumed::Partly;
}

} // namespace tek

int TEK_RealPlay(int login, const TekClientRecord *client, void *, void *, int)
{
    std::shared_ptr<Login> entry = Find(Sdk().logins, login);
    if (!entry || !client)
        return -1;
    const int channel = client->channel;
    if (channel < 0 || channel >= entry->info.channels + entry->info.ipChannels)
        return -1;
    auto stream = std::make_shared<Stream>();
    stream->login = entry;
    stream->channel = channel;
    stream->sub = (uint32_t(client->linkMode) & 0x80000000u) ? 1 : 0;
    {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        stream->switches = Sdk().switches;
        stream->handle = FreeNumber(Sdk().streams);
        Sdk().streams[stream->handle] = stream;
    }
    stream->packetiser.reset(new CRtpPacketiser(stream->switches.mtu));
    const int rc = stream->session.Open(entry->Client(), [&stream](devsim::Client &c, int *id) {
        return OpenStream(stream, c, id);
    });
    if (rc != devsim::Ok) {
        std::lock_guard<std::mutex> lock(Sdk().lock);
        Sdk().streams.erase(stream->handle);
        return -1;
    }
    return stream->handle;
}

TEK_BOOL TEK_SetStandardDataCallBack(int stream, TekDataCallback callback, void *user)
{
    std::shared_ptr<Stream> entry = Find(Sdk().streams, stream);
    if (!entry)
        return 0;
    std::lock_guard<std::mutex> lock(entry->lock);
    entry->callback = callback;
    entry->user = user;
    return 1;
}

TEK_BOOL TEK_StopRealPlay(int stream)
{
    std::shared_ptr<Stream> entry = Find(Sdk().streams, stream, true);
    if (!entry)
        return 0;
    // devsim calls the frame handler no more once the stop has returned; after a
    // logout the stream is gone with its connection and the stop still succeeds.
    int id;
    if (std::shared_ptr<devsim::Client> client = entry->session.Close(&id))
        client->StopStream(id, sdkstandin::kStopWaitMs);
    return 1;
}

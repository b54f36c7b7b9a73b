// Packets, frames and bytes a second through Spruce's RTP reassembly (receiver, decoder, frame writer, listener)
// for a 1080p 8 Mbit/s and a D1 2 Mbit/s H.264 stream, beside a plain copy of the same bytes.
#include "rtpfixture.h"
#include "rtppacket.h"
#include "rtpstreamreceiver.h"
#include "rtptranslistener.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A frame that arrives in three pieces of 4000, 4000 and 1500 bytes adds 9500 to bytes but only 1
// to frames.
class CountingListener : public RTPTransListener
{
public:
    void onFrame(int frameType, unsigned char *data, int length) override
    {
        bytes += uint64_t(length);
        // Key frame headers and frames start a new frame; later pieces do not.
        if (length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && (data[3] == 0xFD || data[3] == 0xFC))
            ++frames;
        checksum += data[length - 1];
        (void)frameType;
    }
    uint64_t frames = 0;
    uint64_t bytes = 0;
    unsigned checksum = 0;
};

// Raw totals of one timed run, which Run divides by seconds to get rates. PlainCopy leaves frames
// at 0, as it never looks for frame starts.
struct Figures
{
    double seconds = 0;
    uint64_t packets = 0;
    uint64_t frames = 0;
    uint64_t bytes = 0;
};

// Sends the stream `loops` times, each round moved on in sequence numbers and timestamps.
Figures Reassemble(const QList<QByteArray> &stream, int loops, uint32_t roundTicks)
{
    CountingListener listener;
    CRtpStreamReceiver receiver(&listener);
    // The headers are rewritten in place below, so the packets get writable buffers of their own,
    // filled before the timer starts.
    std::vector<std::vector<unsigned char>> packets;
    for (const QByteArray &p : stream)
        packets.emplace_back(p.begin(), p.end());
    Figures f;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < loops; ++round) {
        for (std::vector<unsigned char> &p : packets) {
            // The new number is stored back into the packet, so each round builds on the one
            // before: in a stream of 3000 packets, the one numbered 10 goes out as 10, then 3010,
            // then 6010. The cast wraps past 65535, as RTP sequence numbers do.
            const uint16_t seq = uint16_t((p[2] << 8 | p[3]) + (round ? packets.size() : 0));
            p[2] = uint8_t(seq >> 8);
            p[3] = uint8_t(seq);
            // The timestamp is big-endian like the sequence number. Within a round every packet
            // moves by the same amount, so packets that shared a timestamp still share one.
            uint32_t ts = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
            ts += round ? roundTicks : 0;
            for (int i = 0; i < 4; ++i)
                p[4 + size_t(i)] = uint8_t(ts >> (24 - 8 * i));
            receiver.inputRtpData(CRtpStreamReceiver::RtpDataType, p.data(), int(p.size()));
            ++f.packets;
        }
    }
    f.seconds = timer.nsecsElapsed() / 1e9;
    f.frames = listener.frames;
    f.bytes = listener.bytes;
    return f;
}

Figures PlainCopy(const QList<QByteArray> &stream, int loops)
{
    std::vector<unsigned char> scratch(1 << 20);
    Figures f;
    unsigned checksum = 0;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < loops; ++round)
        for (const QByteArray &p : stream) {
            // The offset stays below 1048576 - 65536 = 983040, which leaves room for a packet of
            // up to 65536 bytes wherever it lands.
            std::memcpy(scratch.data() + (f.bytes % (scratch.size() - 65536)), p.constData(), size_t(p.size()));
            f.bytes += uint64_t(p.size());
            checksum += scratch[f.bytes % 1024];
            ++f.packets;
        }
    f.seconds = timer.nsecsElapsed() / 1e9;
    // Making the output depend on the checksum keeps the optimizer from dropping the copies as
    // unused.
    if (checksum == 1)
        std::puts("");
    return f;
}

void Run(const char *name, int width, int height, int bitRate)
{
    spruce_fixture::EncodeOptions e;
    e.width = width;
    e.height = height;
    e.frames = 100;
    e.keyInterval = 50;
    e.bitRate = bitRate;
    const spruce_fixture::RtpStream stream = spruce_fixture::FfmpegStream(e, 1400);
    if (!stream.error.isEmpty() || stream.packets.isEmpty()) {
        std::printf("%s: no stream (%s)\n", name, qPrintable(stream.error));
        return;
    }
    const int loops = 20;  // 80 seconds of video
    // RTP video runs on a 90 kHz clock: 100 frames at 25 a second last 4 s, which is 360000 ticks.
    const uint32_t roundTicks = uint32_t(e.frames) * 90000 / uint32_t(e.frameRate);
    const Figures r = Reassemble(stream.packets, loops, roundTicks);
    const Figures c = PlainCopy(stream.packets, loops);
    const double videoSeconds = double(loops) * e.frames / e.frameRate;
    // The rate comes from the encoded size: 4,000,000 bytes for 100 frames at 25 a second give
    // 8000 kbit/s.
    std::printf("%s (%d packets, %d kbit/s as encoded)\n", name, stream.packets.size(),
                int(stream.annexB.size() * 8.0 * e.frameRate / e.frames / 1000));
    // The last figure is video time over time spent: 80 s of video reassembled in 0.5 s would mean
    // 160 streams.
    std::printf("  reassembly: %10.0f packets/s %8.0f frames/s %8.1f MB/s  (%.0f streams in real time on one core)\n",
                r.packets / r.seconds, r.frames / r.seconds, r.bytes / r.seconds / 1e6, videoSeconds / r.seconds);
    std::printf("  plain copy: %10.0f packets/s %17s %8.1f MB/s\n", c.packets / c.seconds, "", c.bytes / c.seconds / 1e6);
}

}  // namespace

int main()
{
    Run("1080p, 8 Mbit/s", 1920, 1080, 8000000);
    Run("D1, 2 Mbit/s", 720, 576, 2000000);
    return 0;
}

/*
 * Produces RTP packets and the matching Annex-B stream in two ways, by running a GStreamer
 * pipeline as a child process and by feeding encoded packets through libavformat's RTP muxer. Both
 * fill the same result struct and report failure through its error text, so a caller has to look
 * at that before using the packets. A separate helper maps packets to frame numbers by timestamp
 * alone, whichever way they were made.
 */
#include "rtpfixture.h"

#include "avfixture.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

namespace spruce_fixture {

RtpStream GstreamerStream(const GstOptions &o)
{
    RtpStream out;
    QTemporaryDir dir;
    const QString ref = dir.filePath("ref.h264");
    const QString rtp = dir.filePath("rtp.bin");
    QStringList args{"-q",
                     "videotestsrc", QString("num-buffers=%1").arg(o.frames), "pattern=ball", "!",
                     QString("video/x-raw,width=%1,height=%2,framerate=25/1").arg(o.width).arg(o.height), "!",
                     "x264enc", "bframes=0", QString("key-int-max=%1").arg(o.keyInterval), "speed-preset=ultrafast",
                     "tune=zerolatency", "sliced-threads=false", "!",
                     "video/x-h264,stream-format=byte-stream,alignment=au", "!",
                     "tee", "name=t",
                     "t.", "!", "queue", "!", "filesink", "buffer-mode=unbuffered", "location=" + ref,
                     "t.", "!", "queue", "!", "rtph264pay", "config-interval=-1", "pt=96",
                     "aggregate-mode=" + QString::fromLatin1(o.aggregateMode), QString("mtu=%1").arg(o.mtu),
                     QString("seqnum-offset=%1").arg(o.seqnumOffset),
                     QString("timestamp-offset=%1").arg(o.timestampOffset), "!",
                     "rtpstreampay", "!", "filesink", "buffer-mode=unbuffered", "location=" + rtp};
    QProcess gst;
    // Merging the channels puts the pipeline's stderr into readAll(), which becomes the error text
    // below.
    gst.setProcessChannelMode(QProcess::MergedChannels);
    gst.start("gst-launch-1.0", args);
    if (!gst.waitForStarted(30000)) {
        out.error = "gst-launch-1.0 did not start";
        return out;
    }
    // A timeout, a crash and a nonzero exit code all count as failure; the output files are read
    // only after a normal end, when both sinks have finished writing.
    if (!gst.waitForFinished(120000) || gst.exitStatus() != QProcess::NormalExit || gst.exitCode() != 0) {
        out.error = "gst-launch-1.0 failed: " + QString::fromLocal8Bit(gst.readAll());
        return out;
    }
    QFile refFile(ref);
    QFile rtpFile(rtp);
    if (!refFile.open(QIODevice::ReadOnly) || !rtpFile.open(QIODevice::ReadOnly)) {
        out.error = "gst-launch-1.0 wrote no output";
        return out;
    }
    out.annexB = refFile.readAll();
    // RFC 4571 framing: a 16-bit length in front of each packet.
    const QByteArray framed = rtpFile.readAll();
    for (int at = 0; at + 2 <= framed.size();) {
        // Big-endian length: bytes 05 78 give 1400. The uint8_t casts keep bytes from 0x80 up from
        // being sign-extended.
        const int len = uint8_t(framed[at]) << 8 | uint8_t(framed[at + 1]);
        if (at + 2 + len > framed.size()) {
            // Packets read up to here stay in the result, next to the error.
            out.error = "rtpstreampay output ends inside a packet";
            break;
        }
        out.packets.append(framed.mid(at + 2, len));
        at += 2 + len;
    }
    return out;
}

namespace {

int CollectPacket(void *opaque, uint8_t *buf, int size)
{
    // Each call carries one RTP packet, since the muxer flushes after every packet it builds.
    // Returning the full size reports the write as complete.
    static_cast<QList<QByteArray> *>(opaque)->append(QByteArray(reinterpret_cast<const char *>(buf), size));
    return size;
}

}  // namespace

RtpStream FfmpegStream(const EncodeOptions &e, int mtu)
{
    RtpStream out;
    const int width = e.width;
    const int height = e.height;
    const QList<QByteArray> encoded = EncodePackets(e);
    if (encoded.isEmpty()) {
        out.error = "libx264 is not available";
        return out;
    }
    for (const QByteArray &p : encoded)
        out.annexB += p;

    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "rtp", nullptr) < 0 || !oc) {
        out.error = "no RTP muxer";
        return out;
    }
    AVStream *st = avformat_new_stream(oc, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_H264;
    st->codecpar->width = width;
    st->codecpar->height = height;
    st->time_base = AVRational{1, e.frameRate};
    const int bufferSize = 4 * mtu;
    auto *buffer = static_cast<unsigned char *>(av_malloc(size_t(bufferSize)));
    AVIOContext *pb = avio_alloc_context(buffer, bufferSize, 1, &out.packets, nullptr, &CollectPacket, nullptr);
    // The muxer takes its packet size limit from here, so larger units are split to fit the MTU.
    pb->max_packet_size = mtu;
    oc->pb = pb;
    AVDictionary *opts = nullptr;
    // Without this, RTCP sender reports would land among the RTP packets.
    av_dict_set(&opts, "rtpflags", "skip_rtcp", 0);
    // Starting at 65000, the 16-bit sequence number wraps to 0 after 536 packets.
    av_dict_set(&opts, "seq", "65000", 0);
    if (avformat_write_header(oc, &opts) < 0) {
        out.error = "the RTP muxer refused the stream";
    } else {
        AVPacket *pkt = av_packet_alloc();
        for (int i = 0; i < encoded.size(); ++i) {
            pkt->data = reinterpret_cast<uint8_t *>(const_cast<char *>(encoded[i].constData()));
            pkt->size = encoded[i].size();
            // The muxer replaces the stream's time base with its 90 kHz clock while writing the
            // header, so the frame number has to be rescaled: at 25 frames a second, frame 1
            // becomes 3600.
            pkt->pts = pkt->dts = av_rescale_q(i, AVRational{1, e.frameRate}, st->time_base);
            pkt->stream_index = 0;
            av_write_frame(oc, pkt);
        }
        av_write_trailer(oc);
        av_packet_free(&pkt);
    }
    av_dict_free(&opts);
    // Freed through the context, because libavformat may have replaced the buffer allocated above.
    // A refused header comes through this cleanup too.
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    avformat_free_context(oc);
    return out;
}

QList<int> FrameIndexes(const QList<QByteArray> &packets)
{
    QHash<quint32, int> index;
    QList<int> out;
    for (const QByteArray &p : packets) {
        const quint32 ts = p.size() >= 8 ? quint32(uint8_t(p[4])) << 24 | quint32(uint8_t(p[5])) << 16 |
                                               quint32(uint8_t(p[6])) << 8 | uint8_t(p[7])
                                         : 0;
        // The size before insertion is the next free index: timestamps 900, 900, 4500, 900 give 0,
        // 0, 1, 0. Packets under 8 bytes count as timestamp 0.
        if (!index.contains(ts))
            index.insert(ts, index.size());
        out.append(index.value(ts));
    }
    return out;
}

}  // namespace spruce_fixture

// RTP streams made at test time by outside packetisers, each beside the Annex-B stream of the same encode.
#pragma once

#include "avfixture.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace spruce_fixture {

struct RtpStream
{
    QList<QByteArray> packets;  // one whole RTP packet each, in sending order
    QByteArray annexB;          // the encoder's own output
    QString error;              // set when the stream could not be made
};

struct GstOptions
{
    QByteArray aggregateMode = "none";  // none, zero-latency, max
    int mtu = 1400;
    int frames = 60;
    int keyInterval = 30;
    int width = 320;
    int height = 240;
    quint32 seqnumOffset = 65500;
    quint32 timestampOffset = 4294967295u - 180000;  // two seconds below the wrap
};

// gst-launch-1.0: x264enc (no B-frames, one slice a picture) into rtph264pay with config-interval=-1; rtpstreampay keeps the packet
// boundaries and a tee keeps the encoder's Annex-B beside them. The file sinks write unbuffered: buffered, this
// GStreamer's filesink loses bytes of buffer lists.
RtpStream GstreamerStream(const GstOptions &options);

// libx264 through libavcodec into libavformat's RTP muxer, which aggregates SPS and PPS into a STAP-A.
RtpStream FfmpegStream(const EncodeOptions &encode, int mtu);

// The packets' frames in order of first appearance, by RTP timestamp: frame index of each packet.
QList<int> FrameIndexes(const QList<QByteArray> &packets);

}  // namespace spruce_fixture

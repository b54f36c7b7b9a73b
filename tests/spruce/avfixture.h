// Small video streams made at run time with libavcodec's encoders, and libavcodec's own reading of them.
#pragma once

#include <QByteArray>
#include <QList>

namespace spruce_fixture {

struct EncodeOptions
{
    QByteArray encoder = "libx264";
    int width = 176;
    int height = 144;
    int frames = 1;
    QByteArray pixelFormat = "yuv420p";
    QByteArray x264Params;  // e.g. "interlaced=1"
    int keyInterval = 10;
    int bitRate = 0;        // 0: the encoder's default
    int frameRate = 25;
};

// One entry per encoded packet (an Annex-B access unit for H.264, a VOP with any headers for MPEG-4); empty when
// the encoder is missing or refuses the options.
QList<QByteArray> EncodePackets(const EncodeOptions &options);

// The first NAL unit of `type` in an Annex-B stream, with its 3-byte start code; empty when there is none.
QByteArray FindNalUnit(const QByteArray &annexB, int type);

// Size of the first picture libavcodec's decoder `decoderName` makes of `stream`; false when it makes none.
bool DecodedSize(const char *decoderName, const QByteArray &stream, int *width, int *height);

}  // namespace spruce_fixture

namespace spruce_fixture {

// Every picture libavcodec's H.264 decoder makes of an Annex-B stream, each as the MD5 of its planes; `errors`
// counts packets the decoder refused.
QList<QByteArray> DecodePictures(const QByteArray &annexB, int *errors = nullptr);

}  // namespace spruce_fixture

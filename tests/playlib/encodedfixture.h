// Small H.264/H.265 elementary streams made at run time with libavcodec's encoders.
#pragma once

#include <QByteArray>

#include <vector>

namespace fixture {

enum class Pattern {
    Moving,     // a moving ramp
    Red,        // whole pictures of one colour
    Green,
    Blue,
    Bars,       // four upright bars: red, green, blue, white
    Quadrants,  // red upper left, green upper right, blue lower left, white lower right
    GreyRamp,   // a grey ramp from black at the left to white at the right over the whole range the stream holds
    Scene       // fine texture drifting across the picture with a moving box: about the detail of a camera picture
};

// Annex-B stream of `frames` pictures of a moving pattern, one key picture every 10, no B pictures. Empty when the
// encoder is not built into this FFmpeg.
QByteArray EncodeStream(const char *encoderName, int width, int height, int frames);
// The same with a pattern, a key picture every `gop` pictures, and optionally flagged and coded as full range.
QByteArray EncodeStream(const char *encoderName, int width, int height, int frames, Pattern pattern,
                        bool fullRange = false, int gop = 10);
// A stream of the moving pattern whose pictures are decoded in another order than they are shown: libx265 at its own
// default settings (B pictures, open groups whose CRA pictures have RASL pictures before them), or libx264 with 3 B
// pictures in every gap and open groups (key pictures that are I pictures with a recovery point, not IDR). A key
// picture every `gop` pictures; libx264 with `references` reference pictures when > 0. Empty when the encoder is not
// built into this FFmpeg.
QByteArray EncodeReordered(const char *encoderName, int width, int height, int frames, int gop, int references = 0);
// A stream whose key pictures are larger than a megabyte at 1920 x 1080, as high-bitrate cameras write: the detailed
// pattern at high quality, every picture in `slices` slices, no B pictures, a key picture every `gop` pictures.
// Empty when the encoder is not built into this FFmpeg.
QByteArray EncodeLargeKeys(const char *encoderName, int width, int height, int frames, int gop, int slices);
// The stream from its `n`-th key picture on (0 the first), as a recording that begins mid-stream: the parameter sets
// of its first access unit go in front, the access units before that key are left out.
QByteArray FromKey(const QByteArray &stream, bool hevc, int n);
// An H.264 stream without its recovery-point SEI units: its open groups' I pictures are then no longer pictures
// decoding can start at, as libavcodec reads them.
QByteArray WithoutRecoveryPoints(const QByteArray &stream);
// The video-range Y, Cb, Cr of a pattern's colour.
void ColourOf(Pattern pattern, int *y, int *cb, int *cr);
// An H.264 stream cut into access units, each with the SEI messages and parameter sets before its picture.
std::vector<QByteArray> AccessUnits(const QByteArray &stream);
// The same for an H.264 or (hevc) an H.265 stream whose pictures are one slice each.
std::vector<QByteArray> AccessUnits(const QByteArray &stream, bool hevc);
// An SEI message as its unit holds it before emulation prevention: payload type and size, each coded as bytes of
// 0xFF (255 each) and a last byte, then the payload.
QByteArray SeiMessage(int type, const QByteArray &payload);
// The payload of the recording time a device's playback data carries (payload type 5, user data): the identifier
// "ORV3-record-time" and the seconds since 1970 as 16 hexadecimal digits.
QByteArray RecordTimePayload(qint64 seconds);
// An H.264 or (hevc) H.265 SEI NAL unit with its start code: the messages, the trailing bits, and emulation-prevention
// bytes (00 00 03) wherever two zero bytes come before a byte of 0 to 3.
QByteArray SeiUnit(bool hevc, const QByteArray &messages);
// An access-unit delimiter: ends the last picture of a stream for a parser that waits for the next one.
QByteArray AccessUnitDelimiter(bool hevc);

}  // namespace fixture

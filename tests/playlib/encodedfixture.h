// Small H.264/H.265 elementary streams made at run time with libavcodec's encoders.
#pragma once

#include <QByteArray>

namespace fixture {

// Annex-B stream of `frames` pictures of a moving pattern, one key picture every 10, no B pictures. Empty when the
// encoder is not built into this FFmpeg.
QByteArray EncodeStream(const char *encoderName, int width, int height, int frames);
// An access-unit delimiter: ends the last picture of a stream for a parser that waits for the next one.
QByteArray AccessUnitDelimiter(bool hevc);

}  // namespace fixture

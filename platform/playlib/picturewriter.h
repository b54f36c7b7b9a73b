// Writes one I420 picture as a JPEG (libavcodec's MJPEG encoder) or a 24-bit BMP file.
#pragma once

#include "videodecoder.h"

#include <string>

namespace playlib {

[[nodiscard]] bool WriteJpeg(const I420Frame &frame, const std::string &path);
[[nodiscard]] bool WriteBmp(const I420Frame &frame, const std::string &path);

}  // namespace playlib

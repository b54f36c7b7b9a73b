// The microphone capture of the talk path. This stand-in has no sound input: it delivers silence in blocks of the
// asked size at the pace of the asked format, so the talk path runs end to end.
#pragma once

#include "playapi.h"

namespace playlib {

bool StartAudioCapture(PlayApiAudioCaptureCallback callback, int bitsPerSample, int sampleRate, int blockSize,
                       void *user);
// Once this returns the callback is not called again.
bool StopAudioCapture();

}  // namespace playlib

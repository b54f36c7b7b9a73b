// The framed stream of Maple, Cedar and Spruce as the play library takes it: every frame behind the maker's header
// (00 00 01 FD and 12 more bytes before a key frame, 00 00 01 FC or 00 00 01 F0 and 4 more before any other video
// or audio frame; the frame's length in the header), given in blocks that split headers and frames anywhere.
// The reader hands on the video frames (Annex B) and drops the audio frames; bytes that start no header are skipped
// up to the next start code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace playframed {

class CFramedReader {
public:
    // Takes one video frame; false when it cannot be taken now (it is offered again later).
    typedef std::function<bool(const uint8_t *frame, size_t length)> Sink;

    enum { MAX_FRAME = 8 * 1024 * 1024 };

    // Appends a block and hands on every whole video frame. False (the block not taken) when a frame from an
    // earlier block is still refused by the sink, or too much data is waiting.
    bool Input(const uint8_t *data, size_t length, const Sink &sink);
    void Reset();
    size_t Waiting() const { return m_buffer.size() - m_readAt; }

    // Whether data starts with a frame header.
    static bool StartsFramed(const uint8_t *data, size_t length);

private:
    // Hands on whole frames until one is refused or incomplete; false when the sink refused one.
    bool Drain(const Sink &sink);

    std::vector<uint8_t> m_buffer;
    size_t m_readAt = 0;
};

}  // namespace playframed

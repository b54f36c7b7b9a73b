// Decodes an Annex-B H.264 or H.265 elementary stream given in blocks of any size. The codec is recognised from the
// first parameter set in the data; the bytes before it (pictures that cannot be decoded without it) are dropped.
#pragma once

#include "videodecoder.h"

#include <memory>
#include <vector>

struct AVCodecParserContext;

namespace playlib {

class CStreamDecoder {
public:
    CStreamDecoder();
    ~CStreamDecoder();
    CStreamDecoder(const CStreamDecoder &) = delete;
    CStreamDecoder &operator=(const CStreamDecoder &) = delete;

    // data must be followed by AV_INPUT_BUFFER_PADDING_SIZE readable bytes. Returns the number of decoding errors
    // met in this block.
    int Feed(const uint8_t *data, size_t length, const CVideoDecoder::Sink &sink);
    // Forgets buffered data and the decoder's state, as on a new port: decoding starts again at the next parameter
    // set, which comes with a key picture, so no picture is made from data that resumes mid-group.
    void Reset();
    int CodecId() const { return m_codecId; }
    double FrameRate() const { return m_decoder.FrameRate(); }
    // Recognises the codec from the first parameter set in the data: an AVCodecID, or 0 when none is seen yet;
    // *start is then the offset of that parameter set's start code.
    static int DetectCodec(const uint8_t *data, size_t length, size_t *start = nullptr);
    // A parameter set of a codec other than `current`, as a device sends when its encoding is changed: an H.265
    // video parameter set, or an H.264 sequence parameter set with a known profile. 0 when there is none.
    static int DetectOtherCodec(int current, const uint8_t *data, size_t length, size_t *start);

private:
    bool Start(int codecId);
    void Stop();

    int m_codecId = 0;
    std::vector<uint8_t> m_pending;   // data kept until the codec is known
    size_t m_scanFrom = 0;            // where the search for a parameter set in m_pending goes on
    AVCodecParserContext *m_parser = nullptr;
    struct AVCodecContext *m_parserCtx = nullptr;  // the parser writes stream facts here
    CVideoDecoder m_decoder;
    struct AVPacket *m_packet = nullptr;
};

}  // namespace playlib

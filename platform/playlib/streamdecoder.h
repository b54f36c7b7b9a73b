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
    // met in this block. `whole`: the block holds one whole access unit (a device's frame), so its picture is decoded
    // at once; otherwise a picture is known complete only when the next one begins, in a later block.
    int Feed(const uint8_t *data, size_t length, const CVideoDecoder::Sink &sink, bool whole = false);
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

    // The recording time an access unit of H.264 or (hevc) H.265 carries (see playapi.h): an SEI message of user
    // data with the identifier "ORV3-record-time" and the seconds as 16 hexadecimal digits, in any SEI unit and
    // among any other messages of it. False when the unit has none.
    static bool FindRecordTime(const uint8_t *data, size_t length, bool hevc, int64_t *seconds);
    // A picture's pts carries the recording time of its access unit as seconds * 256 + a count within the second
    // (kept rising, as the decoder wants); AV_NOPTS_VALUE when the stream carries no times.
    static int64_t RecordTimeOfPts(int64_t pts) { return pts >> 8; }

private:
    bool Start(int codecId);
    void StampPacket(const uint8_t *data, size_t length);
    // Stamps and decodes one unit; the number of decoding errors that count as damage.
    int DecodeUnit(uint8_t *data, size_t length, const CVideoDecoder::Sink &sink);
    // Decodes what the parser holds (it ends where a whole block begins) and starts the parser afresh.
    int FlushParser(const CVideoDecoder::Sink &sink);
    void Stop();

    int m_codecId = 0;
    std::vector<uint8_t> m_pending;   // data kept until the codec is known
    size_t m_scanFrom = 0;            // where the search for a parameter set in m_pending goes on
    AVCodecParserContext *m_parser = nullptr;
    bool m_parserHolds = false;       // the parser was given data since it was started
    struct AVCodecContext *m_parserCtx = nullptr;  // the parser writes stream facts here
    CVideoDecoder m_decoder;
    struct AVPacket *m_packet = nullptr;
    int64_t m_lastTime = -1;  // recording time of the last stamped unit
    int m_inSecond = 0;       // units stamped within that second
    int64_t m_heldTime = -1;  // the time of a unit without a picture, for the next picture that carries none
};

}  // namespace playlib

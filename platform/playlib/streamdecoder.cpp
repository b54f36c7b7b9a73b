#include "streamdecoder.h"

#include "accessunit.h"
#include "seimessages.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace playlib {

namespace {
const char kRecordTimeId[] = "ORV3-record-time";
constexpr size_t kRecordTimeIdLength = 16;
constexpr size_t kRecordTimePayload = kRecordTimeIdLength + 16;
static_assert(kRecordTimePayload <= kSeiMessageHead, "the whole message is handed on");

int HexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The seconds of a record-time message's payload (identifier, then 16 hexadecimal digits).
bool ReadRecordTime(const uint8_t *payload, int64_t *seconds)
{
    if (std::memcmp(payload, kRecordTimeId, kRecordTimeIdLength) != 0)
        return false;
    uint64_t t = 0;
    for (size_t k = 0; k < 16; ++k) {
        const int v = HexDigit(payload[kRecordTimeIdLength + k]);
        if (v < 0)
            return false;
        t = (t << 4) | uint64_t(v);
    }
    // Times past the year 2^31 s or before 1970 are not recording times.
    if (t > 0x7fffffffu)
        return false;
    *seconds = int64_t(t);
    return true;
}

// Without a parameter set in this much data the stream is not one we decode; keep only the tail.
constexpr size_t kMaxPending = 4 * 1024 * 1024;

// The first i in [from, limit) with 00 00 01 at d[i], or limit when there is none (d holds limit + 2 bytes at
// least). memchr finds the rare 01 bytes far faster than a look at every position.
size_t NextStartCode(const uint8_t *d, size_t from, size_t limit)
{
    size_t j = from + 2;  // where the 01 may be
    while (j < limit + 2) {
        const void *one = std::memchr(d + j, 1, limit + 2 - j);
        if (!one)
            return limit;
        j = size_t(static_cast<const uint8_t *>(one) - d);
        if (d[j - 1] == 0 && d[j - 2] == 0)
            return j - 2;
        ++j;
    }
    return limit;
}
}

CStreamDecoder::CStreamDecoder()
{
    m_packet = av_packet_alloc();
}

CStreamDecoder::~CStreamDecoder()
{
    if (m_parser)
        av_parser_close(m_parser);
    avcodec_free_context(&m_parserCtx);
    av_packet_free(&m_packet);
}

int CStreamDecoder::DetectCodec(const uint8_t *d, size_t n, size_t *start)
{
    const size_t limit = n > 4 ? n - 4 : 0;
    for (size_t i = NextStartCode(d, 0, limit); i < limit; i = NextStartCode(d, i + 1, limit)) {
        const uint8_t b0 = d[i + 3];
        const uint8_t b1 = d[i + 4];
        // H.265 NAL header: forbidden bit 0, type 32..34 (VPS/SPS/PPS), layer 0, temporal id 1.
        const int hevcType = (b0 >> 1) & 0x3F;
        int id = 0;
        if ((b0 & 0x81) == 0 && b1 == 0x01 && hevcType >= 32 && hevcType <= 34)
            id = AV_CODEC_ID_HEVC;
        else if ((b0 & 0x80) == 0 && (b0 & 0x1F) == 7)  // H.264 sequence parameter set
            id = AV_CODEC_ID_H264;
        if (id) {
            if (start)
                *start = i;
            return id;
        }
    }
    return 0;
}

int CStreamDecoder::DetectOtherCodec(int current, const uint8_t *d, size_t n, size_t *start)
{
    const size_t limit = n > 5 ? n - 5 : 0;
    for (size_t i = NextStartCode(d, 0, limit); i < limit; i = NextStartCode(d, i + 1, limit)) {
        const uint8_t b0 = d[i + 3];
        const uint8_t b1 = d[i + 4];
        int id = 0;
        if (current != AV_CODEC_ID_HEVC && b0 == 0x40 && b1 == 0x01)  // H.265 video parameter set, layer 0
            id = AV_CODEC_ID_HEVC;
        else if (current != AV_CODEC_ID_H264 && (b0 & 0x9F) == 0x07) {
            switch (b1) {  // profile_idc
            case 66: case 77: case 88: case 100: case 110: case 122: case 244: case 44: case 83: case 86:
            case 118: case 128:
                id = AV_CODEC_ID_H264;
                break;
            default:
                break;
            }
        }
        if (id) {
            *start = i;
            return id;
        }
    }
    return 0;
}

bool CStreamDecoder::FindRecordTime(const uint8_t *d, size_t n, bool hevc, int64_t *seconds)
{
    if (n < 4)
        return false;
    const size_t limit = n - 2;  // NextStartCode reads up to limit + 2 bytes
    for (size_t i = NextStartCode(d, 0, limit); i + 3 < n;) {
        // The unit reaches to the next start code or the end of the data.
        const size_t next = NextStartCode(d, i + 3, limit);
        const size_t end = next < limit ? next : n;
        size_t at = i + 3;
        const uint8_t b0 = d[at];
        if (!hevc && (b0 & 0x80) == 0 && (b0 & 0x1F) == 6)
            at += 1;  // H.264 SEI
        else if (hevc && at + 1 < end && (b0 & 0x81) == 0 && ((b0 >> 1) & 0x3F) == 39)
            at += 2;  // H.265 prefix SEI
        else
            at = end;
        bool found = false;
        if (at < end) {
            // Any message of the unit: payload type 5 (user data unregistered) of our size, then our identifier.
            WalkSeiMessages(d + at, end - at, [&](uint32_t type, const uint8_t *payload, size_t size) {
                found = type == 5 && size == kRecordTimePayload && ReadRecordTime(payload, seconds);
                return !found;
            });
        }
        if (found)
            return true;
        i = next;
    }
    return false;
}

void CStreamDecoder::StampPacket(const uint8_t *data, size_t length)
{
    int64_t t = 0;
    if (!FindRecordTime(data, length, m_codecId == AV_CODEC_ID_HEVC, &t)) {
        // A time sent in a block of its own, ahead of its picture, is that picture's.
        m_packet->pts = AV_NOPTS_VALUE;
        if (m_heldTime < 0 || !ReadAccessUnit(data, int(length), m_codecId == AV_CODEC_ID_HEVC).picture)
            return;
        t = std::exchange(m_heldTime, -1);
    } else if (!ReadAccessUnit(data, int(length), m_codecId == AV_CODEC_ID_HEVC).picture) {
        m_heldTime = t;
        m_packet->pts = AV_NOPTS_VALUE;
        return;
    }
    m_heldTime = -1;
    if (t != m_lastTime) {
        m_lastTime = t;
        m_inSecond = 0;
    } else if (m_inSecond < 255) {
        ++m_inSecond;
    }
    m_packet->pts = t * 256 + m_inSecond;
}

void CStreamDecoder::Stop()
{
    if (m_parser)
        av_parser_close(m_parser);
    m_parser = nullptr;
    m_parserHolds = false;
    avcodec_free_context(&m_parserCtx);
    m_decoder.Close();
    m_codecId = 0;
}

bool CStreamDecoder::Start(int codecId)
{
    m_parser = av_parser_init(codecId);
    // The parser only writes stream facts into its context: one without a decoder's private state (which for H.264
    // is most of a megabyte, zeroed and faulted in at every port's first picture) is enough.
    m_parserCtx = avcodec_alloc_context3(nullptr);
    if (!m_parser || !m_parserCtx || !m_decoder.Open(codecId)) {
        if (m_parser)
            av_parser_close(m_parser);
        m_parser = nullptr;
        avcodec_free_context(&m_parserCtx);
        return false;
    }
    m_codecId = codecId;
    return true;
}

int CStreamDecoder::Feed(const uint8_t *data, size_t length, const CVideoDecoder::Sink &sink, bool whole)
{
    if (!m_codecId && m_pending.empty()) {
        // A stream mostly begins with its parameter sets: the block is decoded where it lies, not copied first.
        size_t start = 0;
        const int id = DetectCodec(data, length, &start);
        if (id) {
            if (!Start(id))
                return 1;
            return Feed(data + start, length - start, sink, whole);
        }
        m_pending.assign(data, data + length);
        m_scanFrom = length > 4 ? length - 4 : 0;
        return 0;
    }
    if (!m_codecId) {
        m_pending.insert(m_pending.end(), data, data + length);
        // Only the new bytes are searched, with the last four of the old ones for a start code cut by the block
        // boundary: searching all that is kept again for every block would grow with the square of the waiting.
        size_t start = 0;
        const int id = DetectCodec(m_pending.data() + m_scanFrom, m_pending.size() - m_scanFrom, &start);
        if (!id) {
            if (m_pending.size() > kMaxPending)
                m_pending.erase(m_pending.begin(), m_pending.end() - 8);
            m_scanFrom = m_pending.size() > 4 ? m_pending.size() - 4 : 0;
            return 0;
        }
        start += m_scanFrom;
        m_scanFrom = 0;
        if (!Start(id)) {
            m_pending.clear();
            return 1;
        }
        std::vector<uint8_t> first(m_pending.begin() + std::ptrdiff_t(start), m_pending.end());
        m_pending.clear();
        const size_t n = first.size();
        first.resize(n + AV_INPUT_BUFFER_PADDING_SIZE);  // zeroed padding for the parser
        return Feed(first.data(), n, sink, whole);
    }
    int errors = 0;
    size_t switchAt = 0;
    const int other = DetectOtherCodec(m_codecId, data, length, &switchAt);
    const uint8_t *rest = nullptr;
    size_t restLength = 0;
    if (other) {
        // Decode what belongs to the old codec, then detect again from the new parameter set.
        rest = data + switchAt;
        restLength = length - switchAt;
        length = switchAt;
    }
    if (whole) {
        if (m_parserHolds)
            errors += FlushParser(sink);
        if (length > 0)
            errors += DecodeUnit(const_cast<uint8_t *>(data), length, sink);
        length = 0;
    }
    if (length > 0) {
        if (!m_parser)
            return errors + 1;
        m_parserHolds = true;
    }
    while (length > 0) {
        uint8_t *out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(m_parser, m_parserCtx, &out, &outSize, data,
                                          int(length), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0)
            return errors + 1;
        data += used;
        length -= size_t(used);
        if (outSize > 0)
            errors += DecodeUnit(out, size_t(outSize), sink);
    }
    if (rest) {
        // The old codec's last picture waits in the parser for a next one that never comes: take it out first.
        errors += FlushParser(sink);
        errors += m_decoder.Decode(nullptr, sink);
        Stop();
        std::vector<uint8_t> copy(rest, rest + restLength);
        copy.resize(restLength + AV_INPUT_BUFFER_PADDING_SIZE);  // zeroed padding for the parser
        errors += Feed(copy.data(), restLength, sink, whole);
    }
    return errors;
}

int CStreamDecoder::DecodeUnit(uint8_t *data, size_t length, const CVideoDecoder::Sink &sink)
{
    m_packet->data = data;
    m_packet->size = int(length);
    StampPacket(data, length);
    const int errors = m_decoder.Decode(m_packet, sink);
    // libavcodec refuses a unit without a picture (a delimiter, SEI or parameter sets sent as a block of their own,
    // which it still takes in): that is no damage.
    if (errors > 0 && !ReadAccessUnit(data, int(length), m_codecId == AV_CODEC_ID_HEVC).picture)
        return 0;
    return errors;
}

int CStreamDecoder::FlushParser(const CVideoDecoder::Sink &sink)
{
    int errors = 0;
    uint8_t *out = nullptr;
    int outSize = 0;
    av_parser_parse2(m_parser, m_parserCtx, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0)
        errors += DecodeUnit(out, size_t(outSize), sink);
    // A parser flushed like this has been told the stream ended; a new one reads the next blocks.
    av_parser_close(m_parser);
    m_parser = av_parser_init(m_codecId);
    m_parserHolds = false;
    return m_parser ? errors : errors + 1;
}

void CStreamDecoder::Reset()
{
    m_lastTime = -1;
    m_inSecond = 0;
    m_heldTime = -1;
    m_pending.clear();
    m_scanFrom = 0;
    Stop();
}

}  // namespace playlib

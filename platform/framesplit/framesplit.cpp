/*
 * Turns a vendor byte stream, fed in blocks of any size, into whole frames. Input is appended to a
 * buffer, and asking for the next frame walks a read position through it, stepping over bytes that
 * are not a packet and copying a complete payload out. Bytes already read are removed only when
 * later input arrives. The key frame reader is a loop over the plain one, so both consume the same
 * stream.
 */
#include "framesplit.h"
#include "vendorpacket.h"

#include <new>
#include <vector>

namespace {

constexpr size_t kMaxWaiting = 16u * 1024u * 1024u;

struct Parser {
    std::vector<uint8_t> buffer;
    // Bytes of buffer before this index are consumed. It never passes buffer.size(), which the
    // unsigned subtractions below rely on.
    size_t readAt = 0;
    std::vector<uint8_t> frameData;
    FramesplitFrame frame = {};
    bool packetSeen = false;   // a valid packet was read since creation or the last reset

    // Erases consumed bytes only once they make up half the buffer, so input does not move the
    // rest each time. With 100 bytes and readAt 60, 40 bytes move to the front; with readAt 30
    // nothing happens.
    void Compact()
    {
        if (readAt > 0 && readAt >= buffer.size() / 2) {
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(readAt));
            readAt = 0;
        }
    }
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) void *STREAM_PARSER_Create(int, int)
{
    return new (std::nothrow) Parser;
}

__attribute__((visibility("default"))) void STREAM_PARSER_Destroy(void *parser)
{
    delete static_cast<Parser *>(parser);
}

__attribute__((visibility("default"))) int STREAM_PARSER_InputData(void *parser, const unsigned char *data, int length)
{
    auto *p = static_cast<Parser *>(parser);
    if (!p || length < 0 || (!data && length > 0))
        return -1;
    p->Compact();
    // Only unread bytes count towards the limit. A block that would exceed it is refused whole,
    // and the unread bytes stay as they were.
    if (p->buffer.size() - p->readAt + static_cast<size_t>(length) > kMaxWaiting)
        return -1;
    p->buffer.insert(p->buffer.end(), data, data + length);
    return 0;
}

__attribute__((visibility("default"))) FramesplitFrame *STREAM_PARSER_GetNextFrame(void *parser)
{
    auto *p = static_cast<Parser *>(parser);
    if (!p)
        return nullptr;
    // Up to 31 trailing bytes stay unread, as they may begin a header whose rest comes with the
    // next block.
    while (p->buffer.size() - p->readAt >= static_cast<size_t>(vendorstream::kHeaderSize)) {
        const uint8_t *h = p->buffer.data() + p->readAt;
        vendorstream::PacketInfo info;
        uint32_t length = 0;
        if (!vendorstream::ReadHeader(h, &info, &length)) {
            ++p->readAt;   // not a packet start: look one byte further
            continue;
        }
        // readAt still points at the header, so the next call reads it again and checks for the
        // payload anew.
        if (p->buffer.size() - p->readAt - vendorstream::kHeaderSize < length)
            return nullptr;   // the payload is still on its way
        const uint8_t *payload = h + vendorstream::kHeaderSize;
        // A copy, because later input may move or erase the bytes in buffer.
        p->frameData.assign(payload, payload + length);
        p->readAt += vendorstream::kHeaderSize + length;
        p->packetSeen = true;
        FramesplitFrame &f = p->frame;
        f = FramesplitFrame();
        f.data = p->frameData.data();
        f.length = static_cast<int32_t>(length);
        f.kind = info.kind;
        f.subKind = info.subKind;
        f.audioFormat = info.audioFormat;
        f.year = info.year;
        f.month = info.month;
        f.day = info.day;
        f.hour = info.hour;
        f.minute = info.minute;
        f.second = info.second;
        f.frameRate = info.frameRate;
        f.width = info.width;
        f.height = info.height;
        f.bitsPerSample = info.bitsPerSample;
        f.sampleRate = static_cast<int32_t>(info.sampleRate);
        return &f;
    }
    return nullptr;
}

__attribute__((visibility("default"))) int STREAM_PARSER_Reset(void *parser)
{
    auto *p = static_cast<Parser *>(parser);
    if (!p)
        return -1;
    p->buffer.clear();
    p->readAt = 0;
    p->packetSeen = false;
    return 0;
}

__attribute__((visibility("default"))) FramesplitFrame *STREAM_PARSER_GetNextKeyFrame(void *parser)
{
    for (;;) {
        FramesplitFrame *f = STREAM_PARSER_GetNextFrame(parser);
        // The kind must be tested too, since an audio packet may also carry sub-kind 0. A null
        // parser ends the loop through the null frame.
        if (!f || (f->kind == FRAMESPLIT_KIND_VIDEO && f->subKind == 0))
            return f;
    }
}

__attribute__((visibility("default"))) int STREAM_PARSER_GetStreamType(void *parser)
{
    auto *p = static_cast<Parser *>(parser);
    if (!p)
        return -1;
    return p->packetSeen ? FRAMESPLIT_STREAM_VENDOR : FRAMESPLIT_STREAM_UNKNOWN;
}

} // extern "C"

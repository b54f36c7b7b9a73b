// Framesplit: the maker's stream parser through which Maple and Cedar frame every Dahua-style stream (our stand-in).
// libFramesplit.so lives in SDK/Rowan/ of the run folder; callers bind its seven functions by name.
//
// What callers rely on:
// - STREAM_PARSER_Create(0, 0) gives a parser (null when out of memory); STREAM_PARSER_Destroy frees it.
// - STREAM_PARSER_InputData(parser, data, length) appends a block of the vendor stream (vendorpacket.h), split at any
//   byte; 0 on success, -1 for a null parser or data, a negative length, or more than 16 MB waiting unparsed.
// - STREAM_PARSER_GetNextFrame(parser) gives the next whole frame, or null when none is complete yet. The record and
//   the data it points to are the parser's and stay valid until the next call on that parser. Bytes that do not
//   start a valid packet are skipped.
// - STREAM_PARSER_Reset(parser) drops every byte still waiting; 0, or -1 for a null parser.
// - STREAM_PARSER_GetNextKeyFrame(parser) passes over whole frames up to the next video key frame and gives it, as
//   STREAM_PARSER_GetNextFrame does; null when none is complete yet (the frames passed over are gone).
// - STREAM_PARSER_GetStreamType(parser): FRAMESPLIT_STREAM_VENDOR once a valid packet was read since creation or the
//   last reset, FRAMESPLIT_STREAM_UNKNOWN before; -1 for a null parser.
// - One parser is used by one thread at a time.
#ifndef FRAMESPLIT_H
#define FRAMESPLIT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The frame record, at the byte offsets callers read (4-byte packing puts the 8-byte data pointer at 4).
#pragma pack(push, 4)
typedef struct FramesplitFrame {
    int32_t reserved0;
    unsigned char *data;        // 4: frame data
    int32_t length;             // 12: frame data length
    int32_t kind;               // 16: 1 video, 2 audio
    int32_t subKind;            // 20: video 0 key frame, 1 other frame
    int32_t audioFormat;        // 24
    int32_t year;               // 28
    int32_t month;              // 32
    int32_t day;                // 36
    int32_t hour;               // 40
    int32_t minute;             // 44
    int32_t second;             // 48
    int32_t reserved52;
    int32_t frameRate;          // 56
    int32_t width;              // 60
    int32_t height;             // 64
    int32_t reserved68[2];
    int32_t bitsPerSample;      // 76
    int32_t sampleRate;         // 80
    int32_t reserved84[3];
} FramesplitFrame;
#pragma pack(pop)

enum { FRAMESPLIT_KIND_VIDEO = 1, FRAMESPLIT_KIND_AUDIO = 2 };
enum { FRAMESPLIT_STREAM_UNKNOWN = 0, FRAMESPLIT_STREAM_VENDOR = 1 };

void *STREAM_PARSER_Create(int reserved1, int reserved2);
void STREAM_PARSER_Destroy(void *parser);
int STREAM_PARSER_InputData(void *parser, const unsigned char *data, int length);
int STREAM_PARSER_Reset(void *parser);
FramesplitFrame *STREAM_PARSER_GetNextFrame(void *parser);
FramesplitFrame *STREAM_PARSER_GetNextKeyFrame(void *parser);
int STREAM_PARSER_GetStreamType(void *parser);

typedef void *(*FramesplitCreateFn)(int, int);
typedef void (*FramesplitDestroyFn)(void *);
typedef int (*FramesplitInputFn)(void *, const unsigned char *, int);
typedef int (*FramesplitResetFn)(void *);
typedef FramesplitFrame *(*FramesplitNextFn)(void *);
typedef FramesplitFrame *(*FramesplitNextKeyFn)(void *);
typedef int (*FramesplitStreamTypeFn)(void *);

#ifdef __cplusplus
}
static_assert(offsetof(FramesplitFrame, data) == 4, "frame record");
static_assert(offsetof(FramesplitFrame, length) == 12, "frame record");
static_assert(offsetof(FramesplitFrame, kind) == 16, "frame record");
static_assert(offsetof(FramesplitFrame, subKind) == 20, "frame record");
static_assert(offsetof(FramesplitFrame, audioFormat) == 24, "frame record");
static_assert(offsetof(FramesplitFrame, year) == 28, "frame record");
static_assert(offsetof(FramesplitFrame, second) == 48, "frame record");
static_assert(offsetof(FramesplitFrame, frameRate) == 56, "frame record");
static_assert(offsetof(FramesplitFrame, width) == 60, "frame record");
static_assert(offsetof(FramesplitFrame, height) == 64, "frame record");
static_assert(offsetof(FramesplitFrame, bitsPerSample) == 76, "frame record");
static_assert(offsetof(FramesplitFrame, sampleRate) == 80, "frame record");
#endif

#endif

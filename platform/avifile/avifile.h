// The AVI file functions the download writers use (our own layer over libavformat's AVI muxer).
//
// What callers rely on:
// - AVIFileOpenW(&file, path, AVI_OPEN_CREATE_WRITE, null) creates or truncates the file: 0, or an error code
//   (AVIERR_*) whose low 16 bits are not 0.
// - AVIFileCreateStreamW adds a stream; AVIStreamSetFormat gives it its format (a 40-byte bitmap header with
//   compression "h264" for video, an 18-byte PCM wave format for audio). Every stream gets its format before the
//   first sample of any stream is written.
// - Streams are declared up to the first written sample of the file and the following AVI_DECLARE_WINDOW samples
//   (held in memory until then, or until the file is released): a stream created later is refused.
// - AVIStreamWrite(stream, start, 1, data, bytes, flags): H.264 access units are copied as they are; flag
//   AVIIF_KEYFRAME marks a key frame. Video samples are timed by start (scale / rate per sample); PCM samples by
//   the bytes written so far (sample size bytes per scale / rate).
// - The file is finished (index written) when it and every stream of it have been released; each handle is released
//   once.
// - CoInitialize / CoUninitialize and AVIFileInit / AVIFileExit only count: nothing needs setting up.
// - One file is used by one thread at a time; different files may be used from different threads.
#ifndef AVIFILE_H
#define AVIFILE_H

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AviFile *PAVIFILE;
typedef struct AviStream *PAVISTREAM;
typedef int32_t HRESULT_AVI;

enum { AVI_OPEN_CREATE_WRITE = 4097, AVIIF_KEYFRAME = 16, AVI_DECLARE_WINDOW = 256 };
#define AVIERR_OK 0
#define AVIERR_FILEOPEN ((HRESULT_AVI)0x80044074)
#define AVIERR_BADFORMAT ((HRESULT_AVI)0x80044066)
#define AVIERR_BADPARAM ((HRESULT_AVI)0x80044070)
#define AVIERR_FILEWRITE ((HRESULT_AVI)0x80044073)
#define AVIERR_UNSUPPORTED ((HRESULT_AVI)0x80044065)

static inline uint32_t AviFourCC(const char code[4])
{
    return (uint32_t)(uint8_t)code[0] | (uint32_t)(uint8_t)code[1] << 8 | (uint32_t)(uint8_t)code[2] << 16 |
           (uint32_t)(uint8_t)code[3] << 24;
}

typedef struct AviRect {
    int32_t left, top, right, bottom;
} AviRect;

typedef struct AviStreamInfoW {
    uint32_t fccType;              // "vids" or "auds"
    uint32_t fccHandler;           // "h264", ".pcm"
    uint32_t flags;
    uint32_t caps;
    uint16_t priority;
    uint16_t language;
    uint32_t scale;
    uint32_t rate;                 // rate / scale samples per second
    uint32_t start;
    uint32_t length;
    uint32_t initialFrames;
    uint32_t suggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
    AviRect frame;
    uint32_t editCount;
    uint32_t formatChangeCount;
    wchar_t name[64];
} AviStreamInfoW;

#pragma pack(push, 2)
typedef struct AviBitmapInfoHeader {
    uint32_t size;                 // 40
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;          // "h264"
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
} AviBitmapInfoHeader;

typedef struct AviWaveFormat {
    uint16_t formatTag;            // 1 PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
} AviWaveFormat;
#pragma pack(pop)

int CoInitialize(void *reserved);      // 0 (S_OK)
void CoUninitialize(void);
void AVIFileInit(void);
void AVIFileExit(void);
HRESULT_AVI AVIFileOpenW(PAVIFILE *file, const wchar_t *path, unsigned mode, void *handler);
HRESULT_AVI AVIFileCreateStreamW(PAVIFILE file, PAVISTREAM *stream, const AviStreamInfoW *info);
HRESULT_AVI AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void *format, int32_t size);
HRESULT_AVI AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void *data, int32_t bytes,
                           uint32_t flags, int32_t *samplesWritten, int32_t *bytesWritten);
uint32_t AVIStreamRelease(PAVISTREAM stream);
uint32_t AVIFileRelease(PAVIFILE file);

// The counters of the COM and AVI set-up calls (for tests).
int AviComInitCount(void);
int AviFileInitCount(void);

#ifdef __cplusplus
}
static_assert(sizeof(AviBitmapInfoHeader) == 40, "bitmap header");
static_assert(sizeof(AviWaveFormat) == 18, "wave format");
#endif

#endif

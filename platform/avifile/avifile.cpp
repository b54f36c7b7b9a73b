/*
 * Writes AVI files through libavformat behind handle-based calls. A file is opened, streams are
 * added and given formats, and samples are then written. Because the header must describe all
 * streams, early samples wait in a queue; WriteHeader sends the header and empties the queue once
 * it is full or the file is finished, and later samples go straight to the muxer. File and stream
 * handles share one reference count, whose end triggers Finish. A muxing failure is remembered in
 * the file and refuses further samples.
 */
#include "avifile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// Owned by its file's streams list; callers hold a plain pointer that stays valid until Finish
// deletes the file.
struct AviStream {
    struct AviFile *file = nullptr;
    AviStreamInfoW info = {};
    AVStream *stream = nullptr;   // made when the format is set
    bool released = false;
    // Total handed in so far, which serves as the clock for streams with a fixed sample size.
    int64_t bytes = 0;
};

struct AviFile {
    AVFormatContext *context = nullptr;
    std::vector<std::unique_ptr<AviStream>> streams;
    std::deque<AVPacket *> pending;   // samples written before the header
    bool headerWritten = false;
    bool failed = false;
    bool released = false;
    // One for the file handle itself, plus one for each stream created.
    int references = 1;
};

namespace {

std::atomic<int> g_comCount{0};
std::atomic<int> g_initCount{0};

// Takes each wchar_t as a whole code point, so U+4E2D becomes the bytes E4 B8 AD. A null pointer
// gives an empty string.
std::string Utf8(const wchar_t *text)
{
    std::string out;
    for (; text && *text; ++text) {
        const uint32_t c = uint32_t(*text);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The queue owns its packets, so they must be freed before it is cleared.
void DropPending(AviFile *file)
{
    for (AVPacket *packet : file->pending)
        av_packet_free(&packet);
    file->pending.clear();
}

// Writes the header for the streams that have a format, then the samples held back for it.
bool WriteHeader(AviFile *file)
{
    // Header writing is tried once; later calls only report whether the file is still good.
    if (file->headerWritten || file->failed)
        return !file->failed;
    if (file->context->nb_streams == 0 || avformat_write_header(file->context, nullptr) < 0) {
        file->failed = true;
        DropPending(file);
        return false;
    }
    file->headerWritten = true;
    // Goes on after a failed write so that every packet leaves the queue and is freed; the result
    // still reports the failure.
    while (!file->pending.empty()) {
        AVPacket *packet = file->pending.front();
        file->pending.pop_front();
        // The muxer may have changed the stream's time base when it wrote the header.
        av_packet_rescale_ts(packet, packet->time_base, file->context->streams[packet->stream_index]->time_base);
        if (av_interleaved_write_frame(file->context, packet) < 0)
            file->failed = true;
        av_packet_free(&packet);
    }
    return !file->failed;
}

void Finish(AviFile *file)
{
    // A short recording may end before the queue fills: with 100 samples, header and samples are
    // all written here.
    if (!file->failed && !file->headerWritten && file->context->nb_streams > 0)
        WriteHeader(file);
    DropPending(file);
    // libavformat allows a trailer only after a successful header. A later write failure does not
    // prevent it.
    if (file->headerWritten)
        av_write_trailer(file->context);
    // Freeing the context does not close its output, so this has to come first.
    avio_closep(&file->context->pb);
    avformat_free_context(file->context);
    // Takes all stream objects with it, so no handle of this file may be used afterwards.
    delete file;
}

void ReleaseReference(AviFile *file)
{
    if (--file->references == 0)
        Finish(file);
}

} // namespace

extern "C" {

int CoInitialize(void *)
{
    ++g_comCount;
    return 0;
}

void CoUninitialize(void)
{
    --g_comCount;
}

void AVIFileInit(void)
{
    ++g_initCount;
}

void AVIFileExit(void)
{
    --g_initCount;
}

int AviComInitCount(void)
{
    return g_comCount;
}

int AviFileInitCount(void)
{
    return g_initCount;
}

HRESULT_AVI AVIFileOpenW(PAVIFILE *file, const wchar_t *path, unsigned mode, void *)
{
    if (!file || !path || mode != AVI_OPEN_CREATE_WRITE)
        return AVIERR_BADPARAM;
    *file = nullptr;
    const std::string name = Utf8(path);
    AVFormatContext *context = nullptr;
    // The format is named outright, so the path's extension does not decide the container.
    if (avformat_alloc_output_context2(&context, nullptr, "avi", name.c_str()) < 0 || !context)
        return AVIERR_UNSUPPORTED;
    if (avio_open(&context->pb, name.c_str(), AVIO_FLAG_WRITE) < 0) {
        avformat_free_context(context);
        return AVIERR_FILEOPEN;
    }
    AviFile *created = new AviFile;
    created->context = context;
    *file = created;
    return AVIERR_OK;
}

HRESULT_AVI AVIFileCreateStreamW(PAVIFILE file, PAVISTREAM *stream, const AviStreamInfoW *info)
{
    // Scale and rate both serve as denominators later, hence neither may be 0.
    if (!file || !stream || !info || file->released || info->scale == 0 || info->rate == 0)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    if (file->headerWritten || file->failed)
        return AVIERR_UNSUPPORTED;
    std::unique_ptr<AviStream> created(new AviStream);
    created->file = file;
    created->info = *info;
    *stream = created.get();
    file->streams.push_back(std::move(created));
    // Keeps the file alive for this stream even if the file handle is released first.
    ++file->references;
    return AVIERR_OK;
}

HRESULT_AVI AVIStreamSetFormat(PAVISTREAM stream, int32_t, const void *format, int32_t size)
{
    if (!stream || !format || stream->released)
        return AVIERR_BADPARAM;
    AviFile *file = stream->file;
    // A stream takes one format only, and none after the header has gone out.
    if (stream->stream || file->headerWritten || file->failed)
        return AVIERR_UNSUPPORTED;
    AVCodecParameters parameters;
    std::memset(&parameters, 0, sizeof parameters);
    // Any type other than "vids" is handled as PCM audio.
    const bool video = stream->info.fccType == AviFourCC("vids");
    AVStream *created = nullptr;
    if (video) {
        if (size < int32_t(sizeof(AviBitmapInfoHeader)))
            return AVIERR_BADFORMAT;
        AviBitmapInfoHeader header;
        std::memcpy(&header, format, sizeof header);
        if ((header.compression != AviFourCC("h264") && header.compression != AviFourCC("H264")) ||
            header.width <= 0 || header.height <= 0)
            return AVIERR_BADFORMAT;
        // Created only after the checks: a stream added to the context would appear in the header
        // even if its format were then refused.
        created = avformat_new_stream(file->context, nullptr);
        if (!created)
            return AVIERR_UNSUPPORTED;
        created->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        created->codecpar->codec_id = AV_CODEC_ID_H264;
        created->codecpar->width = header.width;
        created->codecpar->height = header.height;
        created->avg_frame_rate = AVRational{int(stream->info.rate), int(stream->info.scale)};
    } else {
        if (size < int32_t(sizeof(AviWaveFormat)))
            return AVIERR_BADFORMAT;
        AviWaveFormat wave;
        std::memcpy(&wave, format, sizeof wave);
        if (wave.formatTag != 1 || (wave.bitsPerSample != 16 && wave.bitsPerSample != 8) || wave.channels == 0 ||
            wave.samplesPerSec == 0)
            return AVIERR_BADFORMAT;
        created = avformat_new_stream(file->context, nullptr);
        if (!created)
            return AVIERR_UNSUPPORTED;
        created->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        // 8-bit PCM in this format is unsigned, 16-bit is signed little-endian.
        created->codecpar->codec_id = wave.bitsPerSample == 16 ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_PCM_U8;
        created->codecpar->sample_rate = int(wave.samplesPerSec);
        av_channel_layout_default(&created->codecpar->ch_layout, wave.channels);
        created->codecpar->bits_per_coded_sample = wave.bitsPerSample;
        created->codecpar->block_align = wave.blockAlign;
        created->codecpar->bit_rate = int64_t(wave.avgBytesPerSec) * 8;
    }
    // The time base is the inverse of the sample rate: rate 25 and scale 1 give units of 1/25
    // second.
    created->time_base = AVRational{int(stream->info.scale), int(stream->info.rate)};
    stream->stream = created;
    return AVIERR_OK;
}

HRESULT_AVI AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void *data, int32_t bytes,
                           uint32_t flags, int32_t *samplesWritten, int32_t *bytesWritten)
{
    // Cleared first, so every early return reports nothing written.
    if (samplesWritten)
        *samplesWritten = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    if (!stream || stream->released || !data || bytes < 0 || samples < 0)
        return AVIERR_BADPARAM;
    AviFile *file = stream->file;
    if (!stream->stream)
        return AVIERR_BADFORMAT;
    if (file->failed)
        return AVIERR_FILEWRITE;
    AVPacket *packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, bytes) < 0) {
        av_packet_free(&packet);
        return AVIERR_FILEWRITE;
    }
    // The packet has its own copy, so the caller may reuse the buffer even while the sample is
    // queued.
    std::memcpy(packet->data, data, size_t(bytes));
    packet->stream_index = stream->stream->index;
    // With a sample size of 4, a 1600-byte block after 8000 bytes starts at 2000 and lasts 400;
    // start is ignored here.
    if (stream->info.sampleSize > 0) {
        packet->pts = stream->bytes / stream->info.sampleSize;
        packet->duration = bytes / stream->info.sampleSize;
    } else {
        packet->pts = start;
        packet->duration = samples > 0 ? samples : 1;
    }
    // Equal times express no picture reordering; libavformat expects the decoding time to grow
    // within a stream.
    packet->dts = packet->pts;
    // Kept with the packet because WriteHeader needs the original units to rescale a queued
    // sample.
    packet->time_base = AVRational{int(stream->info.scale), int(stream->info.rate)};
    if (flags & AVIIF_KEYFRAME)
        packet->flags |= AV_PKT_FLAG_KEY;
    stream->bytes += bytes;
    if (!file->headerWritten) {
        file->pending.push_back(packet);
        // Samples of all streams count together: the 256th queued one brings out the header and
        // closes the file to new streams.
        if (file->pending.size() >= size_t(AVI_DECLARE_WINDOW) && !WriteHeader(file))
            return AVIERR_FILEWRITE;
    } else {
        // The muxer may have changed the stream's time base when it wrote the header.
        av_packet_rescale_ts(packet, AVRational{int(stream->info.scale), int(stream->info.rate)},
                             stream->stream->time_base);
        const int result = av_interleaved_write_frame(file->context, packet);
        av_packet_free(&packet);
        if (result < 0) {
            // Lasting for the whole file: writes to its other streams are refused from now on too.
            file->failed = true;
            return AVIERR_FILEWRITE;
        }
    }
    if (samplesWritten)
        *samplesWritten = samples;
    if (bytesWritten)
        *bytesWritten = bytes;
    return AVIERR_OK;
}

// Streams and file may be released in any order; whichever comes last finishes the file. The
// return value is 0 throughout, not the remaining count.
uint32_t AVIStreamRelease(PAVISTREAM stream)
{
    if (!stream || stream->released)
        return 0;
    stream->released = true;
    ReleaseReference(stream->file);
    return 0;
}

uint32_t AVIFileRelease(PAVIFILE file)
{
    if (!file || file->released)
        return 0;
    // No new stream can be created from here on, but those still open can go on writing.
    file->released = true;
    ReleaseReference(file);
    return 0;
}

} // extern "C"

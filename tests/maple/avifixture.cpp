/*
 * Makes input for the AVI writers and reads their output back with libav, so the tests compare
 * against an independent implementation. PatternFrames turns encoded pictures into parser-style
 * records with audio in between; ReadAvi demuxes a finished file, decodes its video and gathers
 * the counts. The two A-law functions push a single sample through libavcodec by way of RunCodec.
 * Nothing is kept between calls except libav's log level, which ReadAvi changes for the whole
 * process.
 */
#include "avifixture.h"

#include "patternencoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

// Loops over what the encoder returned rather than over n, so an empty encoder result gives an
// empty list. The error text comes from the encoder alone.
QVector<FixtureFrame> PatternFrames(int width, int height, int fps, int gop, int n, int alawBytes, int sampleRate,
                                    unsigned seed, QString *error)
{
    QVector<FixtureFrame> out;
    const QVector<EncodedFrame> encoded = CPatternEncoder::Encode(width, height, fps, gop, n, seed, error);
    for (int i = 0; i < encoded.size(); ++i) {
        FixtureFrame video;
        video.data = encoded[i].data;
        video.record.kind = FRAMESPLIT_KIND_VIDEO;
        video.record.subKind = encoded[i].key ? 0 : 1;
        video.record.width = width;
        video.record.height = height;
        video.record.frameRate = fps;
        out.push_back(video);
        if (alawBytes > 0) {
            FixtureFrame audio;
            audio.data.resize(alawBytes);
            // Each audio block starts 7 higher than the one before, so swapped or lost neighbours
            // show up. Byte 3 of block 2 is 17; byte 0 of block 40 is 280 & 0xFF = 24.
            for (int k = 0; k < alawBytes; ++k)
                audio.data[k] = char((i * 7 + k) & 0xFF);
            audio.record.kind = FRAMESPLIT_KIND_AUDIO;
            audio.record.audioFormat = 14;
            audio.record.bitsPerSample = 8;
            audio.record.sampleRate = sampleRate;
            out.push_back(audio);
        }
    }
    // Bound last, because record.data points into the frame's own byte array. Changing the data of
    // a copied frame detaches it and leaves its record on the old buffer until Bind() runs again.
    for (FixtureFrame &frame : out)
        frame.Bind();
    return out;
}

// The error text is set only when the file does not open or has no stream info. Later trouble
// shows in the counts instead, such as decodedFrames staying 0.
AviContents ReadAvi(const QString &path)
{
    AviContents c;
    // Test payloads that are not real slices would flood the log; the counts below tell what decoded.
    av_log_set_level(AV_LOG_FATAL);
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0) {
        c.error = "does not open";
        return c;
    }
    // Holds the address of the local pointer and closes the input on every return below. It is set
    // up only after a successful open, since avformat_open_input frees the context itself when it
    // fails.
    std::unique_ptr<AVFormatContext *, void (*)(AVFormatContext **)> closer(&format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0) {
        c.error = "no stream info";
        return c;
    }
    c.streams = int(format->nb_streams);
    int videoIndex = -1;
    int audioIndex = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *p = format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            // If a file has several streams of one kind, the last one is described and counted.
            videoIndex = int(i);
            c.videoH264 = p->codec_id == AV_CODEC_ID_H264;
            c.width = p->width;
            c.height = p->height;
            c.frameRate = av_q2d(format->streams[i]->avg_frame_rate);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            audioIndex = int(i);
            c.audioPcm16Mono = p->codec_id == AV_CODEC_ID_PCM_S16LE && p->ch_layout.nb_channels == 1;
            c.sampleRate = p->sample_rate;
        }
    }
    AVCodecContext *decoder = nullptr;
    if (videoIndex >= 0) {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, format->streams[videoIndex]->codecpar);
        // Freeing also sets decoder to null, so packets are still listed below but none are
        // decoded.
        if (avcodec_open2(decoder, codec, nullptr) < 0)
            avcodec_free_context(&decoder);
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto drain = [&] {
        while (decoder && avcodec_receive_frame(decoder, frame) == 0)
            ++c.decodedFrames;
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == videoIndex) {
            // Recorded before decoding, so a packet that the decoder refuses still has its entry.
            c.videoKeys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
            if (decoder && avcodec_send_packet(decoder, packet) == 0)
                drain();
        } else if (packet->stream_index == audioIndex) {
            c.audioBytes += packet->size;
        }
        av_packet_unref(packet);
    }
    if (decoder) {
        // A null packet starts the flush: the decoder hands out pictures it still holds back.
        // Without it decodedFrames could fall short of the packet count.
        avcodec_send_packet(decoder, nullptr);
        drain();
        avcodec_free_context(&decoder);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return c;
}

namespace {

// Runs one buffer of mono sound through a codec and returns the output bytes, or an empty array if
// the codec does not open.
QByteArray RunCodec(AVCodecID id, bool encode, const QByteArray &input, int sampleRate = 8000)
{
    const AVCodec *codec = encode ? avcodec_find_encoder(id) : avcodec_find_decoder(id);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    context->sample_rate = sampleRate;
    av_channel_layout_default(&context->ch_layout, 1);
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    QByteArray out;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return out;
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    if (encode) {
        // Two bytes make one sample. Count, format and layout must be set before
        // av_frame_get_buffer, which sizes the buffer from them.
        frame->nb_samples = input.size() / 2;
        frame->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&frame->ch_layout, 1);
        frame->sample_rate = sampleRate;
        av_frame_get_buffer(frame, 0);
        memcpy(frame->data[0], input.constData(), size_t(input.size()));
        avcodec_send_frame(context, frame);
        // No flush follows, as the PCM codecs give their output for each input at once.
        while (avcodec_receive_packet(context, packet) == 0) {
            out.append(reinterpret_cast<const char *>(packet->data), packet->size);
            av_packet_unref(packet);
        }
    } else {
        av_new_packet(packet, input.size());
        memcpy(packet->data, input.constData(), size_t(input.size()));
        avcodec_send_packet(context, packet);
        while (avcodec_receive_frame(context, frame) == 0)
            out.append(reinterpret_cast<const char *>(frame->data[0]), frame->nb_samples * 2);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}

} // namespace

int LibavAlawToLinear(unsigned char code)
{
    const QByteArray pcm = RunCodec(AV_CODEC_ID_PCM_ALAW, false, QByteArray(1, char(code)));
    // 1 << 20 lies outside the 16-bit range, so a failure cannot be mistaken for a sample.
    if (pcm.size() != 2)
        return 1 << 20;
    // Joins the bytes low first, which fits a little-endian host: F8 FF becomes 0xFFF8, and
    // int16_t turns that into -8.
    return int16_t(uint8_t(pcm[0]) | uint8_t(pcm[1]) << 8);
}

// Codes run from 0 to 255, so -1 marks a failure. The value is split low byte first: 258 becomes
// 02 01.
int LibavLinearToAlaw(int16_t value)
{
    QByteArray pcm(2, 0);
    pcm[0] = char(value & 0xFF);
    pcm[1] = char((value >> 8) & 0xFF);
    const QByteArray code = RunCodec(AV_CODEC_ID_PCM_ALAW, true, pcm);
    return code.size() == 1 ? uint8_t(code[0]) : -1;
}

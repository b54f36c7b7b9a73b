/*
 * Turns one I420 picture into a JPEG or BMP file. Both writers refuse an invalid frame and build
 * the complete image in memory before WriteWhole touches the disk, so a failed conversion leaves
 * an existing file as it was. The JPEG path stretches the samples to full range and encodes them
 * with libavcodec; the BMP path has libyuv convert them to 24-bit colour and puts a header built
 * by hand in front.
 */
#include "picturewriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace playlib {

namespace {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Writes to a temporary name and renames, so a half-written picture never carries the real name.
bool WriteWhole(const std::string &path, const uint8_t *data, size_t size, const uint8_t *data2 = nullptr,
                size_t size2 = 0)
{
    const std::string tmp = path + ".part";
    {
        // This scope ends before the rename, so the file is closed by the time it gets its real
        // name.
        FilePtr f(std::fopen(tmp.c_str(), "wb"));
        if (!f)
            return false;
        if (std::fwrite(data, 1, size, f.get()) != size ||
            (data2 && std::fwrite(data2, 1, size2, f.get()) != size2)) {
            // Closed before removal, since some systems refuse to delete an open file.
            f.reset();
            std::remove(tmp.c_str());
            return false;
        }
        // fwrite may only have filled the stdio buffer; flushing here brings out a write error,
        // such as a full disk, while the rename can still be skipped.
        if (std::fflush(f.get()) != 0) {
            f.reset();
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Stores the low byte first whatever the host's byte order, and needs no alignment: 0x1234 becomes
// 34 12.
void Put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

namespace {

// Pictures come out of the decoders in video range (luma 16-235, chroma 16-240), which the bitmap path converts as
// such; a JPEG holds full range, so the planes are stretched for it.
std::vector<uint8_t> ToFullRange(const I420Frame &frame)
{
    uint8_t luma[256];
    uint8_t chroma[256];
    // Luma 16 maps to 0 and 235 to 255, while chroma stays centred: 128 remains 128 and 240
    // reaches 255. The added half rounds to nearest, and the clamp catches samples outside video
    // range, which would otherwise not fit a byte.
    for (int v = 0; v < 256; ++v) {
        luma[v] = uint8_t(std::clamp((v - 16) * 255 / 219.0 + 0.5, 0.0, 255.0));
        chroma[v] = uint8_t(std::clamp((v - 128) * 255 / 224.0 + 128.5, 0.0, 255.0));
    }
    const size_t ySize = size_t(frame.width) * frame.height;
    const uint8_t *in = frame.Bytes();
    std::vector<uint8_t> out(frame.Size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = i < ySize ? luma[in[i]] : chroma[in[i]];
    return out;
}

}  // namespace

bool WriteJpeg(const I420Frame &frame, const std::string &path)
{
    if (!frame.IsValid())
        return false;
    const std::vector<uint8_t> full = ToFullRange(frame);
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return false;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> ctx(avcodec_alloc_context3(codec),
                                                                     [](AVCodecContext *c) { avcodec_free_context(&c); });
    if (!ctx)
        return false;
    ctx->width = frame.width;
    ctx->height = frame.height;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    ctx->time_base = AVRational{1, 25};
    // Selects a fixed quantiser instead of a bit rate; the scale of 3 is given in libavcodec's
    // lambda units, and the frame carries the same value.
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 3;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return false;

    std::unique_ptr<AVFrame, void (*)(AVFrame *)> f(av_frame_alloc(), [](AVFrame *p) { av_frame_free(&p); });
    std::unique_ptr<AVPacket, void (*)(AVPacket *)> pkt(av_packet_alloc(), [](AVPacket *p) { av_packet_free(&p); });
    if (!f || !pkt)
        return false;
    f->width = frame.width;
    f->height = frame.height;
    f->format = AV_PIX_FMT_YUVJ420P;
    f->quality = ctx->global_quality;
    const size_t ySize = size_t(frame.width) * frame.height;
    // The frame only borrows these planes: full owns the memory and must live until encoding is
    // done. At 640x480, U starts at byte 307200 and V at 384000.
    f->data[0] = const_cast<uint8_t *>(full.data());
    f->data[1] = const_cast<uint8_t *>(full.data() + ySize);
    f->data[2] = const_cast<uint8_t *>(full.data() + ySize + ySize / 4);
    f->linesize[0] = frame.width;
    f->linesize[1] = frame.width / 2;
    f->linesize[2] = frame.width / 2;
    // The null frame tells the encoder that no more input follows, so it gives out the picture
    // instead of waiting.
    if (avcodec_send_frame(ctx.get(), f.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0)
        return false;
    if (avcodec_receive_packet(ctx.get(), pkt.get()) < 0)
        return false;
    return WriteWhole(path, pkt->data, size_t(pkt->size));
}

bool WriteBmp(const I420Frame &frame, const std::string &path)
{
    if (!frame.IsValid())
        return false;
    const int w = frame.width;
    const int h = frame.height;
    // BMP rows are padded to a multiple of four bytes: a width of 638 needs 1914 bytes and takes
    // 1916.
    const int stride = (w * 3 + 3) & ~3;
    const size_t pixels = size_t(stride) * h;
    std::vector<uint8_t> bgr(pixels);
    const size_t ySize = size_t(w) * h;
    // libyuv's RGB24 is B,G,R in memory, as BMP wants; a negative height writes the rows bottom-up.
    const uint8_t *in = frame.Bytes();
    // The output starts at the last row and steps back by the negative stride, while h itself
    // stays positive.
    libyuv::I420ToRGB24(in, w, in + ySize, w / 2, in + ySize + ySize / 4, w / 2, bgr.data() + size_t(stride) * (h - 1),
                        -stride, w, h);
    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    // The file size covers header and pixels: 54 + 921600 = 921654 for 640x480. Fields not set
    // here stay zero, which includes the compression field, where zero means uncompressed.
    Put32(header + 2, uint32_t(sizeof header + pixels));
    Put32(header + 10, sizeof header);
    Put32(header + 14, 40);
    Put32(header + 18, uint32_t(w));
    // A positive height declares the rows bottom-up, so it must agree with the row order written
    // above.
    Put32(header + 22, uint32_t(h));
    Put16(header + 26, 1);
    Put16(header + 28, 24);
    Put32(header + 34, uint32_t(pixels));
    Put32(header + 38, 2835);
    Put32(header + 42, 2835);
    return WriteWhole(path, header, sizeof header, bgr.data(), pixels);
}

}  // namespace playlib

// FFmpeg video decoding to contiguous I420 pictures, shared by the stream and the file paths.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVBufferPool;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace playlib {

// Always video range (luma 16-235): a full-range stream is converted, as every consumer reads video range.
// The bytes are w*h luma, then (w/2)*(h/2) U, then V: the decoder's own picture where it was decoded in that layout
// (held by `decoded`), else the converted copy in `data`.
struct I420Frame {
    std::vector<uint8_t> data;
    std::shared_ptr<const AVFrame> decoded;
    int width = 0;
    int height = 0;
    int64_t pts = 0;            // in the decoder's time base (AV_NOPTS_VALUE when unknown)
    int64_t pos = -1;           // byte offset in its file of the access unit the picture was decoded from
    // libavcodec found its data damaged and concealed what it could not decode (decode_error_flags), or could not
    // decode it whole from the pictures it had (AV_FRAME_FLAG_CORRUPT). Not carried over by Share.
    bool damaged = false;
    bool key = false;  // decoding can begin at the picture (IDR, recovery point, IRAP). Not carried over by Share.
    bool IsValid() const { return width > 0 && height > 0; }
    const uint8_t *Bytes() const;
    size_t Size() const { return size_t(width) * size_t(height) * 3 / 2; }
    // The same picture, sharing the decoder's picture rather than copying it.
    I420Frame Share() const;
};

class CVideoDecoder {
public:
    using Sink = std::function<void(I420Frame &)>;

    CVideoDecoder() = default;
    ~CVideoDecoder();
    CVideoDecoder(const CVideoDecoder &) = delete;
    CVideoDecoder &operator=(const CVideoDecoder &) = delete;

    bool Open(int codecId, const AVCodecParameters *params = nullptr);
    bool IsOpen() const { return m_ctx != nullptr; }
    void Close();
    // Sends one packet (null: drain) and hands every picture that comes out to the sink. Returns the number of
    // packets and pictures libavcodec refused (a damaged picture that comes out concealed is marked in the picture
    // instead).
    int Decode(AVPacket *packet, const Sink &sink);
    // The pictures still inside the decoder at the end of the data, also those libavcodec keeps back there because
    // decoding began at a key picture that is not an IDR (an H.264 recovery point) and the data ended before any
    // picture came out: it counts later pictures as whole only once one has, so these would be lost. Pictures shown
    // before that key (they refer to pictures before it, which the decoder never had) come out too; the caller drops
    // whatever comes out before a key picture, unless libavcodec has shown a picture by itself since it began.
    int Drain(const Sink &sink);
    void Flush();
    // Pictures per second that the stream declares, or 0 when it declares none.
    double FrameRate() const;

private:
    bool ToI420(AVFrame *frame, I420Frame &out);
    // Pictures of even sizes whose luma rows may be as long as the picture is wide are decoded into one buffer
    // that holds the contiguous I420 picture: the luma in place, the chroma planes (whose rows the decoder wants
    // longer) decoded behind it and packed in front of them once the picture is done. So no full-size copy is made.
    static int GetBuffer(AVCodecContext *ctx, AVFrame *frame, int flags);
    static bool InPlaceLayout(const AVFrame *frame);

    AVBufferPool *m_pool = nullptr;
    int m_poolSize = 0;

    AVCodecContext *m_ctx = nullptr;
    // The picture handed to the sink, reused: the sink may swap its buffer for one of the same size, so pictures
    // after the first are written without allocating or clearing.
    I420Frame m_out;
    bool m_swsFullRange = false;
    AVFrame *m_frame = nullptr;
    SwsContext *m_sws = nullptr;
};

}  // namespace playlib

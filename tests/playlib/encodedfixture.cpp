/*
 * Makes small H.264 and H.265 streams in memory and cuts or alters them at NAL unit level. The
 * public encode functions look an encoder up by name, set up a context and pass it to Encode,
 * which paints each picture, collects the packets and frees the context. The resulting bytes can
 * go on to AccessUnits, FromKey or WithoutRecoveryPoints, which find their way by the 00 00 01
 * start codes. SEI units are built from the inside out: a payload, then SeiMessage, then SeiUnit.
 * A missing encoder, or one that does not open, gives an empty array, so callers should check for
 * that.
 */
#include "encodedfixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace fixture {

namespace {

// Takes whatever packets are ready and appends their bytes. Any non-zero result ends the loop,
// whether the encoder wants more input, has finished or has failed.
void Collect(AVCodecContext *ctx, AVPacket *pkt, QByteArray &out)
{
    while (avcodec_receive_packet(ctx, pkt) == 0) {
        out.append(reinterpret_cast<const char *>(pkt->data), pkt->size);
        av_packet_unref(pkt);
    }
}

// Whether an access unit's picture is one decoding can start at: H.264 IDR or an I picture with a recovery point
// before it, H.265 IRAP.
bool ReadsAsKey(const QByteArray &unit, bool hevc)
{
    bool recoveryPoint = false;
    for (int i = 0; i + 5 < unit.size(); ++i) {
        if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1)
            continue;
        const uint8_t header = uint8_t(unit[i + 3]);
        if (hevc) {
            const int type = (header >> 1) & 0x3F;
            // Types up to 31 are slices, and the first one decides. A header byte of 0x26 gives
            // (0x26 >> 1) & 0x3F = 19, an IDR picture, so the unit is a key.
            if (type <= 31)
                return type >= 16 && type <= 21;
        } else {
            const int type = header & 0x1F;
            if (type == 6 && uint8_t(unit[i + 4]) == 6)  // the SEI's first message is a recovery point
                recoveryPoint = true;
            // A plain slice, type 1, counts as a key only if the recovery point was seen earlier
            // in the same unit. The slice's own picture type is not read.
            if (type == 1 || type == 5)
                return type == 5 || recoveryPoint;
        }
    }
    return false;
}

}  // namespace

std::vector<QByteArray> AccessUnits(const QByteArray &s)
{
    return AccessUnits(s, false);
}

std::vector<QByteArray> AccessUnits(const QByteArray &s, bool hevc)
{
    std::vector<int> starts;
    // Start of the first parameter set, SEI or delimiter since the last slice, or -1 if there was
    // none. The next slice's access unit begins there.
    int pending = -1;
    for (int i = 0; i + 4 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1)
            continue;
        // A zero ahead of the three-byte code makes it a four-byte one and goes with the unit that
        // follows, not with the end of the previous one.
        const int start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
        const uint8_t header = uint8_t(s[i + 3]);
        const int type = hevc ? (header >> 1) & 0x3F : header & 0x1F;
        const bool beforePicture = hevc ? type >= 32 && type <= 39 : type >= 6 && type <= 9;
        // Each slice opens a unit here, so units match pictures when a picture has one slice.
        const bool picture = hevc ? type <= 21 : type == 1 || type == 5;
        if (beforePicture && pending < 0)
            pending = start;
        if (picture) {
            starts.push_back(pending >= 0 ? pending : start);
            pending = -1;
        }
    }
    std::vector<QByteArray> units;
    // A unit runs up to the start of the next, and the last one to the end of the stream.
    for (size_t i = 0; i < starts.size(); ++i)
        units.push_back(s.mid(starts[i], (i + 1 < starts.size() ? starts[i + 1] : s.size()) - starts[i]));
    return units;
}

// Patterns without a colour of their own get the starting values, which are white.
void ColourOf(Pattern pattern, int *y, int *cb, int *cr)
{
    // BT.601 video range.
    int v[3] = {235, 128, 128};
    switch (pattern) {
    case Pattern::Red: v[0] = 81; v[1] = 90; v[2] = 240; break;
    case Pattern::Green: v[0] = 145; v[1] = 54; v[2] = 34; break;
    case Pattern::Blue: v[0] = 41; v[1] = 240; v[2] = 110; break;
    default: break;
    }
    *y = v[0];
    *cb = v[1];
    *cr = v[2];
}

namespace {

Pattern BarAt(Pattern pattern, int x, int y, int width, int height)
{
    // Moving stands for white here, since ColourOf gives it the default colour. Bars run left to
    // right; quadrants are red and green above, blue and white below.
    static const Pattern bars[4] = {Pattern::Red, Pattern::Green, Pattern::Blue, Pattern::Moving};
    if (pattern == Pattern::Bars)
        return bars[std::min(3, x * 4 / width)];
    if (pattern == Pattern::Quadrants)
        return bars[(x * 2 / width) + 2 * (y * 2 / height)];
    return pattern;
}

// Rows are addressed through linesize, which may be larger than the width because of padding. The
// two chroma planes have half the width and half the height.
void Paint(AVFrame *f, int width, int height, int i, Pattern pattern)
{
    if (pattern == Pattern::Moving) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                f->data[0][y * f->linesize[0] + x] = uint8_t(x * 3 + y * 2 + i * 7);
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < height / 2; ++y)
                std::memset(f->data[p] + y * f->linesize[p], 128 + p * 20 + i, width / 2);
        return;
    }
    if (pattern == Pattern::Scene) {
        // The box moves 8 pixels a picture and starts over before it leaves the image. At width
        // 320 the range is 240, so picture 29 has it at 232 and picture 30 at 0.
        const int boxX = (i * 8) % std::max(1, width - width / 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // A hash of the position gives noise that is the same on each run. Adding i to the
                // coordinates shifts it 2 pixels left and 1 up per picture, so there is real
                // motion to encode.
                const uint32_t u = uint32_t(x + 2 * i) * 2654435761u ^ uint32_t(y + i) * 40503u;
                const int texture = int((u >> 13) & 63);
                const bool box = x >= boxX && x < boxX + width / 4 && y >= height / 3 && y < height / 3 + height / 4;
                f->data[0][y * f->linesize[0] + x] = uint8_t(box ? 200 : 60 + (x + y) / 8 % 80 + texture);
            }
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < height / 2; ++y)
                for (int x = 0; x < width / 2; ++x)
                    f->data[p][y * f->linesize[p] + x] = uint8_t(128 + (p == 1 ? 1 : -1) * ((x + y + i) / 16 % 24));
        return;
    }
    if (pattern == Pattern::GreyRamp) {
        // Luma runs from 0 at the left edge to 255 at the right. The width must be above 1, or the
        // division is by zero.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                f->data[0][y * f->linesize[0] + x] = uint8_t(x * 255 / (width - 1));
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < height / 2; ++y)
                std::memset(f->data[p] + y * f->linesize[p], 128, width / 2);
        return;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int yv, cb, cr;
            ColourOf(BarAt(pattern, x, y, width, height), &yv, &cb, &cr);
            f->data[0][y * f->linesize[0] + x] = uint8_t(yv);
            if (!(x & 1) && !(y & 1)) {
                f->data[1][(y / 2) * f->linesize[1] + x / 2] = uint8_t(cb);
                f->data[2][(y / 2) * f->linesize[2] + x / 2] = uint8_t(cr);
            }
        }
}

}  // namespace

QByteArray EncodeStream(const char *encoderName, int width, int height, int frames)
{
    return EncodeStream(encoderName, width, height, frames, Pattern::Moving);
}

namespace {

// Encodes `frames` pictures of a pattern with a context the caller has set up; empty when it does not open.
QByteArray Encode(AVCodecContext *ctx, int frames, Pattern pattern)
{
    QByteArray out;
    // The context belongs to this function from the call on and is freed on failure too, so
    // callers must not use it afterwards.
    if (avcodec_open2(ctx, ctx->codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return {};
    }
    AVFrame *f = av_frame_alloc();
    f->width = ctx->width;
    f->height = ctx->height;
    f->format = AV_PIX_FMT_YUV420P;
    f->color_range = ctx->color_range;
    // Size and format have to be set before this call, which allocates the planes from them.
    av_frame_get_buffer(f, 0);
    AVPacket *pkt = av_packet_alloc();
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold the buffer of an earlier picture. This gives the frame a new
        // one in that case; painting straight away would change a picture that is waiting to be
        // encoded.
        av_frame_make_writable(f);
        Paint(f, ctx->width, ctx->height, i, pattern);
        f->pts = i;
        avcodec_send_frame(ctx, f);
        Collect(ctx, pkt, out);
    }
    // A null frame tells the encoder that no more follow, and it gives out the pictures it held
    // back. Without it the end of a reordered stream would be lost.
    avcodec_send_frame(ctx, nullptr);
    Collect(ctx, pkt, out);
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return out;
}

AVCodecContext *NewContext(const AVCodec *codec, int width, int height, int gop)
{
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = AVRational{1, 25};
    ctx->framerate = AVRational{25, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = gop;
    ctx->thread_count = 1;
    return ctx;
}

}  // namespace

QByteArray EncodeStream(const char *encoderName, int width, int height, int frames, Pattern pattern, bool fullRange,
                        int gop)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec)
        return {};
    AVCodecContext *ctx = NewContext(codec, width, height, gop);
    if (fullRange)
        ctx->color_range = AVCOL_RANGE_JPEG;
    // Without B pictures the packets come out in the order the pictures went in.
    ctx->max_b_frames = 0;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    if (std::strcmp(encoderName, "libx265") == 0)
        av_opt_set(ctx->priv_data, "x265-params", "log-level=error:bframes=0", 0);
    return Encode(ctx, frames, pattern);
}

QByteArray EncodeReordered(const char *encoderName, int width, int height, int frames, int gop, int references)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec)
        return {};
    AVCodecContext *ctx = NewContext(codec, width, height, gop);
    if (std::strcmp(encoderName, "libx265") == 0) {
        av_opt_set(ctx->priv_data, "x265-params", "log-level=error", 0);
    } else {
        // Always 3 B pictures between the others, and open groups.
        ctx->max_b_frames = 3;
        QByteArray params = "open-gop=1:b-adapt=0:scenecut=0";
        if (references > 0)
            params += ":ref=" + QByteArray::number(references);
        av_opt_set(ctx->priv_data, "x264-params", params.constData(), 0);
    }
    return Encode(ctx, frames, Pattern::Moving);
}

QByteArray EncodeLargeKeys(const char *encoderName, int width, int height, int frames, int gop, int slices)
{
    const AVCodec *codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec)
        return {};
    AVCodecContext *ctx = NewContext(codec, width, height, gop);
    ctx->max_b_frames = 0;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    // A low fixed quantiser together with the noisy Scene pattern makes the pictures large.
    const QByteArray params = "qp=12:slices=" + QByteArray::number(slices);
    if (std::strcmp(encoderName, "libx265") == 0)
        av_opt_set(ctx->priv_data, "x265-params", (params + ":bframes=0:log-level=error").constData(), 0);
    else
        av_opt_set(ctx->priv_data, "x264-params", params.constData(), 0);
    return Encode(ctx, frames, Pattern::Scene);
}

// Counts keys from 0, so n = 0 starts at the first one. The result is empty when the stream has n
// keys or fewer.
QByteArray FromKey(const QByteArray &stream, bool hevc, int n)
{
    const std::vector<QByteArray> units = AccessUnits(stream, hevc);
    if (units.empty())
        return {};
    // The parameter sets: the NAL units of the first access unit before its first slice.
    QByteArray sets;
    const QByteArray &first = units.front();
    for (int i = 0; i + 3 < first.size(); ++i) {
        if (first[i] != 0 || first[i + 1] != 0 || first[i + 2] != 1)
            continue;
        const uint8_t header = uint8_t(first[i + 3]);
        const int type = hevc ? (header >> 1) & 0x3F : header & 0x1F;
        if (hevc ? type <= 31 : type == 1 || type == 5)
            break;
        int end = first.indexOf(QByteArray("\x00\x00\x01", 3), i + 3);
        if (end < 0)
            break;
        if (first[end - 1] == 0)
            --end;
        if (hevc ? type >= 32 && type <= 34 : type == 7 || type == 8)
            sets += QByteArray("\x00\x00\x00\x01", 4) + first.mid(i + 3, end - i - 3);
        // The loop's increment then lands on the start code just found.
        i = end - 1;
    }
    QByteArray out;
    int keys = 0;
    for (const QByteArray &unit : units) {
        if (out.isEmpty()) {
            // The counter moves only on key units, as the right side is not evaluated for others.
            // With n = 1 the first key compares 0 < 1 and is skipped; the second compares 1 < 1
            // and is taken.
            if (!ReadsAsKey(unit, hevc) || keys++ < n)
                continue;
            out = sets;
        }
        out += unit;
    }
    return out;
}

QByteArray WithoutRecoveryPoints(const QByteArray &stream)
{
    QByteArray out;
    const QByteArray startCode("\x00\x00\x01", 3);
    int at = stream.indexOf(startCode);
    while (at >= 0) {
        const int next = stream.indexOf(startCode, at + 3);
        // As in AccessUnits, an extra zero before the next start code is left to the next unit, so
        // removing one unit does not damage its neighbours.
        const int end = next < 0 ? stream.size() : (stream[next - 1] == 0 ? next - 1 : next);
        const int start = at > 0 && stream[at - 1] == 0 ? at - 1 : at;
        // x264 writes the recovery point as an SEI unit of its own.
        const bool recoveryPoint = at + 4 < stream.size() && (stream[at + 3] & 0x1F) == 6 && stream[at + 4] == 6;
        if (!recoveryPoint)
            out += stream.mid(start, end - start);
        at = next;
    }
    return out;
}

QByteArray SeiMessage(int type, const QByteArray &payload)
{
    QByteArray out;
    // Type and size are coded alike: a 0xFF for each full 255, then the rest. A size of 300
    // becomes FF 2D, and 255 becomes FF 00.
    for (int v : {type, int(payload.size())}) {
        for (; v >= 255; v -= 255)
            out += char(0xFF);
        out += char(v);
    }
    return out + payload;
}

// Always 16 characters of label and at least 16 hex digits, padded with zeros: 255 seconds ends in
// 00000000000000ff.
QByteArray RecordTimePayload(qint64 seconds)
{
    return "ORV3-record-time" + QByteArray::number(seconds, 16).rightJustified(16, '0');
}

QByteArray SeiUnit(bool hevc, const QByteArray &messages)
{
    QByteArray out = hevc ? QByteArray("\x00\x00\x00\x01\x4e\x01", 6) : QByteArray("\x00\x00\x00\x01\x06", 5);
    int zeros = 0;
    // The closing 0x80 is the stop bit with its padding, and it goes through the same loop as the
    // messages.
    for (char c : messages + char(0x80)) {
        // After two zeros, a byte of 3 or less gets a 03 put before it, so 00 00 01 is written as
        // 00 00 03 01. Otherwise the payload could be taken for a start code.
        if (zeros >= 2 && uint8_t(c) <= 3) {
            out += char(3);
            zeros = 0;
        }
        out += c;
        zeros = c == 0 ? zeros + 1 : 0;
    }
    return out;
}

QByteArray AccessUnitDelimiter(bool hevc)
{
    static const char h264[] = {0, 0, 0, 1, 0x09, char(0xF0)};
    static const char h265[] = {0, 0, 0, 1, 0x46, 0x01, 0x50};
    // The lengths come from sizeof because the arrays begin with zero bytes, at which a plain C
    // string would end.
    return hevc ? QByteArray(h265, sizeof h265) : QByteArray(h264, sizeof h264);
}

}  // namespace fixture

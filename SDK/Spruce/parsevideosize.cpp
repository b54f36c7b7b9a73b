/*
 * Finds the picture size in the headers of an H.264 or MPEG-4 Part 2 stream without decoding a
 * picture. ParseVideoSize scans for 3-byte start codes and hands the bytes from a likely one to
 * ParseMpeg4Vol or ParseH264Sps; when that parser fails, the scan goes on. Both parsers walk the
 * header bit by bit through a CBitReader, so a field nobody needs must still be consumed at its
 * exact width, or the size fields behind it come out wrong. The outputs are written only after the
 * last check, so a result of -1 leaves them untouched.
 */
#include "parsevideosize.h"

#include "bitreader.h"

namespace {

// For these profile_idc values the SPS carries chroma format, bit depths and scaling matrices. A
// profile missing here would have those bits read as the frame number and order count fields.
bool HasHighProfileFields(uint32_t profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        return true;
    default:
        return false;
    }
}

// The number of coded deltas depends on their values: once `next` reaches 0 the rest of the list
// is implied. The list therefore has to be followed, not skipped by a fixed width.
bool SkipScalingList(CBitReader &r, int size)
{
    int last = 8;
    int next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const int32_t delta = r.se();
            if (!r.ok() || delta < -128 || delta > 127)
                return false;
            // Adding 256 keeps the sum positive for the remainder. With last 8 and delta -8 this
            // is 256 % 256 = 0, which ends the coded deltas.
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return r.ok();
}

}  // namespace

int ParseH264Sps(const unsigned char *data, int length, int *width, int *height)
{
    if (!data || !width || !height || length < 5)
        return -1;
    // Behind the start code and the NAL header.
    CBitReader r(data + 4, length - 4, true);
    const uint32_t profile = r.bits(8);
    r.skip(8);  // constraint flags
    r.skip(8);  // level
    if (r.ue() > 31)
        return -1;
    // Profiles without the field are 4:2:0, which is chroma 1, and the crop units below depend on
    // it.
    uint32_t chroma = 1;
    bool separatePlanes = false;
    if (HasHighProfileFields(profile)) {
        chroma = r.ue();
        if (chroma > 3)
            return -1;
        if (chroma == 3)
            separatePlanes = r.flag();
        if (r.ue() > 6 || r.ue() > 6)  // bit depths of luma and chroma, minus 8
            return -1;
        r.skip(1);  // qpprime_y_zero_transform_bypass_flag
        if (r.flag()) {
            // The first six lists are 4x4 with 16 entries, the others 8x8 with 64; 4:4:4 has six
            // 8x8 lists instead of two.
            const int lists = chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i)
                if (r.flag() && !SkipScalingList(r, i < 6 ? 16 : 64))
                    return -1;
        }
    }
    if (r.ue() > 12)  // log2_max_frame_num_minus4
        return -1;
    const uint32_t pocType = r.ue();
    if (pocType == 0) {
        if (r.ue() > 12)
            return -1;
    } else if (pocType == 1) {
        r.skip(1);
        r.se();
        r.se();
        const uint32_t cycle = r.ue();
        if (cycle > 255)
            return -1;
        // The ok() test ends the loop as soon as the data runs out.
        for (uint32_t i = 0; i < cycle && r.ok(); ++i)
            r.se();
    } else if (pocType != 2) {
        return -1;
    }
    r.ue();     // max_num_ref_frames
    r.skip(1);  // gaps_in_frame_num_value_allowed_flag
    const uint32_t widthMbs = r.ue();
    const uint32_t heightUnits = r.ue();
    const bool frameMbsOnly = r.flag();
    if (!frameMbsOnly)
        r.skip(1);  // mb_adaptive_frame_field_flag
    r.skip(1);      // direct_8x8_inference_flag
    uint32_t crop[4] = {0, 0, 0, 0};
    if (r.flag())
        for (uint32_t &c : crop)
            c = r.ue();
    // ok() is asked once for all the reads above. The limit of 4096 units also keeps the sizes
    // within int: at most 65536 wide and 131072 high.
    if (!r.ok() || widthMbs >= 4096 || heightUnits >= 4096)
        return -1;
    // When field coding is allowed, the height is counted in units of 32 lines instead of 16, and
    // the vertical crop unit doubles as well.
    const int fieldFactor = frameMbsOnly ? 1 : 2;
    int cropX = 1;
    int cropY = fieldFactor;
    // Crop values count chroma samples: 4:2:0 halves both directions, 4:2:2 only the width.
    // Monochrome and separately coded planes crop in single luma samples.
    if (chroma != 0 && !separatePlanes) {
        cropX = chroma == 3 ? 1 : 2;
        cropY = (chroma == 1 ? 2 : 1) * fieldFactor;
    }
    // Both sizes are coded minus one, and cropping is summed in 64 bits as the values may be
    // large. For 1920x1080: 16 * 120 = 1920 wide, and 16 * 68 - 2 * 4 = 1080 high with a bottom
    // crop of 4.
    const int64_t w = 16 * int64_t(widthMbs + 1) - cropX * (int64_t(crop[0]) + crop[1]);
    const int64_t h = 16 * fieldFactor * int64_t(heightUnits + 1) - cropY * (int64_t(crop[2]) + crop[3]);
    if (w <= 0 || h <= 0)
        return -1;
    *width = int(w);
    *height = int(h);
    return 1;
}

namespace {

// Reads a video object layer behind its start code: 0 with the size, 1 for a binary-only shape (no size, the
// walk goes on), -1 when it cannot be used.
int ReadVideoObjectLayer(CBitReader &r, int *width, int *height, int *timeResolution)
{
    r.skip(1);  // random_accessible_vol
    const uint32_t objectType = r.bits(8);
    if (objectType != 0 && objectType != 1 && objectType != 3 && objectType != 4)
        return -1;
    uint32_t verid = 1;
    if (r.flag()) {
        verid = r.bits(4);
        r.skip(3);  // priority
    }
    if (r.bits(4) == 15)  // aspect_ratio_info: extended PAR
        r.skip(16);
    if (r.flag()) {       // vol_control_parameters
        r.skip(2 + 1);    // chroma_format, low_delay
        if (r.flag())     // vbv_parameters
            r.skip(79);
    }
    const uint32_t shape = r.bits(2);
    if (shape == 3 && verid != 1)
        r.skip(4);  // video_object_layer_shape_extension
    r.skip(1);
    const uint32_t resolution = r.bits(16);
    r.skip(1);
    if (r.flag()) {  // fixed_vop_rate
        // The increment takes the fewest bits that can hold 0 to resolution - 1, at least one: a
        // resolution of 25 gives n = 5, because 16 < 25 <= 32.
        int n = 1;
        while (n < 16 && (uint32_t(1) << n) < resolution)
            ++n;
        r.skip(n);
    }
    if (!r.ok())
        return -1;
    if (shape == 2) {  // binary only
        if (verid != 1 && r.flag())
            return -1;
        return r.ok() ? 1 : -1;
    }
    if (shape != 0)
        return -1;
    r.skip(1);
    const uint32_t w = r.bits(13);
    r.skip(1);
    const uint32_t h = r.bits(13);
    if (!r.ok())
        return -1;
    *width = int(w);
    *height = int(h);
    if (timeResolution)
        *timeResolution = int(resolution);
    return 0;
}

}  // namespace

int ParseMpeg4Vol(const unsigned char *data, int length, int *width, int *height, int *timeResolution)
{
    if (!data || !width || !height || length < 4)
        return -1;
    CBitReader r(data, length, false);
    for (;;) {
        r.alignToByte();
        const int at = r.bytePosition();
        // Without four bytes left there is no further start code, and this is what ends the walk
        // at the end of the data.
        if (at + 4 > length)
            return -1;
        const uint32_t code = r.bits(32);
        if ((code >> 8) != 1) {
            // Not a start code (stuffing, data): look again one byte further.
            CBitReader next(data, length, false);
            // The 32 bits are already consumed, so a fresh reader goes back to one byte behind
            // `at`. A start code at an odd position is found this way.
            next.skip(8 * (at + 1));
            r = next;
            continue;
        }
        const uint32_t id = code & 0xFF;
        if (id == 0xB0) {
            r.skip(8);  // profile_and_level_indication
        } else if (id == 0xB5) {
            if (r.flag())
                r.skip(4 + 3);  // verid, priority
            if (r.bits(4) != 1)  // only a video object
                return -1;
            if (r.flag()) {      // video_signal_type
                r.skip(3 + 1);   // video_format, video_range
                if (r.flag())    // colour_description
                    r.skip(24);
            }
        } else if (id >= 0x20 && id <= 0x2F) {
            const int result = ReadVideoObjectLayer(r, width, height, timeResolution);
            // Only 1, a binary-only layer, lets the walk go on to a later layer; both 0 and -1 are
            // final.
            if (result <= 0)
                return result;
        } else if (id == 0xB3) {
            r.skip(20);
        } else if (id == 0xB2) {
            r.skip(16);
        } else if (id == 0xB6) {
            return -1;  // a picture before any layer
        }
        // 0xB1 (end), 0x00-0x1F (video object) and other start codes carry nothing read here.
        if (!r.ok())
            return -1;
    }
}

int ParseVideoSize(const unsigned char *data, int length, int *width, int *height, int *timeResolution)
{
    if (!data || !width || !height)
        return -1;
    for (int i = 0; i < length - 4; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        // The two tests cannot both match, as 0xB0 & 0x1F is 16. Masking with 0x1F ignores the
        // reference bits, so 0x67 and 0x27 are both taken as an SPS.
        if (data[i + 3] == 0xB0) {
            const int result = ParseMpeg4Vol(data + i, length - i, width, height, timeResolution);
            if (result >= 0)
                return result;
        } else if ((data[i + 3] & 0x1F) == 7) {
            const int result = ParseH264Sps(data + i, length - i, width, height);
            if (result >= 0)
                return result;
        }
    }
    return -1;
}

// The picture size of an H.264 stream, from its sequence parameter set.
#include "dhstate.h"

#include <vector>

namespace dh {

namespace {

// Finds the first sequence parameter set in an H.264 access unit and works out the visible picture
// size. ReadH264Size locates the unit and removes its escape bytes, ParseSps walks the fields in
// order, and the bit reader supplies them. Fields that do not matter for the size are still read,
// since their lengths vary and the next one starts where they end.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t> &bytes) : m_bytes(bytes) {}
    bool Failed() const { return m_failed; }
    unsigned Bit()
    {
        // Past the end it returns zeros and sets a flag that stays set, so ParseSps can test once
        // after reading instead of at each field.
        if (m_pos >= m_bytes.size() * 8) {
            m_failed = true;
            return 0;
        }
        const unsigned bit = (m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return bit;
    }
    unsigned Bits(int n)
    {
        unsigned v = 0;
        while (n-- > 0)
            v = (v << 1) | Bit();
        return v;
    }
    // Counts leading zeros, then reads that many bits after the one: 00101 has two zeros, so 3
    // plus the bits 01 gives 4. More than 31 zeros fails, which keeps the shift within 32 bits.
    unsigned Ue()
    {
        int zeros = 0;
        while (!m_failed && Bit() == 0)
            if (++zeros > 31) {
                m_failed = true;
                return 0;
            }
        return (1u << zeros) - 1 + Bits(zeros);
    }
    int Se()
    {
        const unsigned v = Ue();
        // Odd codes are positive and even ones negative: 1, 2, 3, 4 become 1, -1, 2, -2.
        return (v & 1) ? int((v + 1) / 2) : -int(v / 2);
    }

private:
    const std::vector<uint8_t> &m_bytes;
    size_t m_pos = 0;
    bool m_failed = false;
};

void SkipScalingList(BitReader &r, int size)
{
    int last = 8, next = 8;
    for (int i = 0; i < size && !r.Failed(); ++i) {
        // Once next is 0 the list carries no more deltas, and reading on would take bits of the
        // following field.
        if (next != 0)
            next = (last + r.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

bool ParseSps(const std::vector<uint8_t> &rbsp, int *width, int *height)
{
    BitReader r(rbsp);
    const unsigned profile = r.Bits(8);
    r.Bits(16);   // constraint flags, level
    r.Ue();       // parameter set id
    // Profiles outside the list below do not carry the chroma format, and 4:2:0 applies.
    unsigned chroma = 1;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
        profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134) {
        chroma = r.Ue();
        if (chroma == 3)
            r.Bit();
        r.Ue();
        r.Ue();
        r.Bit();
        if (r.Bit())
            for (int i = 0; i < (chroma == 3 ? 12 : 8) && !r.Failed(); ++i)
                if (r.Bit())
                    SkipScalingList(r, i < 6 ? 16 : 64);
    }
    r.Ue();   // log2 max frame number
    const unsigned pocType = r.Ue();
    if (pocType == 0) {
        r.Ue();
    } else if (pocType == 1) {
        r.Bit();
        r.Se();
        r.Se();
        const unsigned cycle = r.Ue();
        for (unsigned i = 0; i < cycle && i < 256 && !r.Failed(); ++i)
            r.Se();
    }
    r.Ue();   // reference frames
    r.Bit();
    const unsigned mbWidth = r.Ue() + 1;
    const unsigned mapHeight = r.Ue() + 1;
    const unsigned frameMbsOnly = r.Bit();
    // This bit is present only in streams that allow field coding.
    if (!frameMbsOnly)
        r.Bit();
    r.Bit();
    unsigned cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (r.Bit()) {
        cropLeft = r.Ue();
        cropRight = r.Ue();
        cropTop = r.Ue();
        cropBottom = r.Ue();
    }
    // Checked before the sizes are calculated; the limit of 1024 macroblocks means 16384 pixels
    // across.
    if (r.Failed() || mbWidth > 1024 || mapHeight > 1024)
        return false;
    const unsigned cropX = chroma == 0 || chroma == 3 ? 1 : 2;
    // Crop counts in chroma units, doubled for field coding. For 1080 lines, 68 rows give 1088,
    // and a bottom crop of 4 times 2 takes off 8.
    const unsigned cropY = (chroma == 1 ? 2 : 1) * (2 - frameMbsOnly);
    const long w = long(mbWidth) * 16 - long(cropX) * (cropLeft + cropRight);
    const long h = long(mapHeight) * 16 * (2 - frameMbsOnly) - long(cropY) * (cropTop + cropBottom);
    // Cropping away the whole picture is refused: 16 pixels less a crop of 8 times 2 leaves 0.
    if (w <= 0 || h <= 0)
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

} // namespace

bool ReadH264Size(const uint8_t *data, size_t length, int *width, int *height)
{
    for (size_t i = 0; i + 4 < length; ++i) {
        // Looks for 00 00 01 and unit type 7. A four-byte start code matches too, one byte later.
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || (data[i + 3] & 0x1f) != 7)
            continue;
        std::vector<uint8_t> rbsp;
        int zeros = 0;
        for (size_t j = i + 4; j < length; ++j) {
            if (zeros >= 2 && data[j] == 1)
                break;   // the next start code
            // The encoder inserts a 3 after two zeros so that data cannot look like a start code:
            // 00 00 03 01 is read as 00 00 01.
            if (zeros >= 2 && data[j] == 3) {
                zeros = 0;
                continue;   // emulation prevention byte
            }
            zeros = data[j] == 0 ? zeros + 1 : 0;
            rbsp.push_back(data[j]);
        }
        // The first set found decides; if it cannot be read, later ones are not tried and width
        // and height stay as they were.
        return ParseSps(rbsp, width, height);
    }
    return false;
}

} // namespace dh

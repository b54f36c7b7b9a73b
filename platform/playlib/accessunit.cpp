/*
 * Walks an access unit's start codes and stops at the first slice, whose NAL type settles most of
 * the facts. For H.265 that type is enough. For H.264 a non-IDR slice also has its first header
 * fields unescaped and read bit by bit, and a recovery point counts only if its SEI came before
 * the slice. A unit without a slice returns the defaults.
 */
#include "accessunit.h"

#include "seimessages.h"

#include <cstddef>
#include <vector>

namespace playlib {

namespace {

// The payload of a NAL unit without its emulation-prevention bytes (00 00 03 -> 00 00), at most `limit` bytes.
std::vector<uint8_t> Unescape(const uint8_t *data, int size, int limit)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (int i = 0; i < size && int(out.size()) < limit; ++i) {
        if (zeros >= 2 && data[i] == 3) {
            // The count restarts after a dropped byte, so 00 00 03 03 gives 00 00 03 and the
            // second 3 survives as payload.
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
    return out;
}

class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t> &bytes) : m_bytes(bytes) {}
    bool Failed() const { return m_failed; }
    int Bit()
    {
        if (m_pos >= m_bytes.size() * 8) {
            m_failed = true;
            return 0;
        }
        const int bit = (m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return bit;
    }
    // Exp-Golomb unsigned.
    uint32_t Ue()
    {
        // Bit() also gives 0 past the end of the data, so the failure test is what ends the loop
        // there. The bits 00110 have two leading zeros and the suffix 2, giving 3 + 2 = 5. The cap
        // of 31 zeros keeps the shifts within 32 bits.
        int leading = 0;
        while (!Bit() && !m_failed)
            if (++leading > 31) {
                m_failed = true;
                return 0;
            }
        uint32_t value = 0;
        for (int i = 0; i < leading; ++i)
            value = (value << 1) | uint32_t(Bit());
        return (1u << leading) - 1 + value;
    }

private:
    // Held by reference, so the bytes must outlive the reader.
    const std::vector<uint8_t> &m_bytes;
    size_t m_pos = 0;
    bool m_failed = false;
};

// Whether an H.264 SEI NAL unit (payload after its header byte) holds a recovery point message (payload type 6).
bool HasRecoveryPoint(const uint8_t *data, int size)
{
    bool found = false;
    WalkSeiMessages(data, size_t(size), [&](uint32_t type, const uint8_t *, size_t) {
        found = type == 6;
        return !found;
    });
    return found;
}

}  // namespace

AccessUnitFacts ReadAccessUnit(const uint8_t *data, int size, bool hevc)
{
    AccessUnitFacts facts;
    bool recoveryPoint = false;
    for (int i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const int header = i + 3;
        int end = header + 1;
        // Three zeros end the unit too, which leaves the first byte of a four-byte start code out
        // of it.
        while (end + 2 < size && !(data[end] == 0 && data[end + 1] == 0 && (data[end + 2] == 1 || data[end + 2] == 0)))
            ++end;
        if (end + 2 >= size)
            end = size;
        if (hevc) {
            const int type = (data[header] >> 1) & 0x3F;
            if (type < 32) {  // the picture's first slice
                facts.picture = true;
                facts.key = type >= 16 && type <= 21;
                facts.openKey = facts.key && type != 19 && type != 20;  // not IDR
                facts.rasl = type == 8 || type == 9;
                return facts;
            }
        } else {
            const int type = data[header] & 0x1F;
            if (type == 6 && HasRecoveryPoint(data + header + 1, end - header - 1))
                recoveryPoint = true;
            if (type == 5) {
                facts.picture = facts.key = true;
                return facts;
            }
            if (type == 1) {
                facts.picture = true;
                // The two codes read below take at most 63 bits each, so 16 unescaped bytes hold
                // both and the rest of the slice is not copied.
                const std::vector<uint8_t> slice = Unescape(data + header + 1, end - header - 1, 16);
                BitReader bits(slice);
                bits.Ue();  // first_mb_in_slice
                const uint32_t sliceType = bits.Ue();
                facts.bPicture = !bits.Failed() && sliceType % 5 == 1;
                // As libavcodec's parser marks key pictures: a recovery point makes one.
                facts.key = facts.openKey = recoveryPoint;
                return facts;
            }
        }
        i = end - 1;
    }
    return facts;
}

}  // namespace playlib

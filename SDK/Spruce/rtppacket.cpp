/*
 * Reads and writes the fields of one RTP packet in place, in a buffer the packet owns or borrows.
 * Field access goes through header(), m_headerOffset bytes into the buffer, after has() has
 * checked the range: a read outside gives a default value, a write does nothing or returns -1. The
 * header length is worked out from the CSRC count and the extension at each call, so an extension
 * must be set before the payload, whose place it moves. m_payloadLen is stored apart and changes
 * only where a method sets it.
 */
#include "rtppacket.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int FixedHeader = 12;
constexpr int DefaultCapacity = 8192;

// Network byte order, put together from single bytes so that neither alignment nor the host's byte
// order matters.
uint16_t Read16(const unsigned char *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t Read32(const unsigned char *p)
{
    // The casts come before the shifts, as a byte promoted to int would run into the sign bit when
    // shifted by 24.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void Write16(unsigned char *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void Write32(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

CRTPPacket::CRTPPacket(int capacity, int headerOffset)
{
    const bool fallback = capacity <= 0;
    m_dataLen = fallback ? DefaultCapacity : capacity;
    m_data = new unsigned char[size_t(m_dataLen)]();
    m_external = 0;
    // The offset is clamped into the buffer. If it equals the buffer size, has() fails and no
    // version is written.
    m_headerOffset = std::max(0, std::min(headerOffset, m_dataLen));
    if (has(0, 1))
        header()[0] |= 0x80;
    // Without a capacity the whole buffer behind the header counts as payload.
    if (fallback)
        m_payloadLen = std::max(0, m_dataLen - m_headerOffset - FixedHeader);
}

// The member defaults, no data and m_external 1, keep attach from freeing anything here.
CRTPPacket::CRTPPacket(unsigned char *data, int length)
{
    attach(data, length);
}

CRTPPacket::CRTPPacket() = default;

CRTPPacket::CRTPPacket(const CRTPPacket &other)
    : AddRefAble(other)
{
    m_dataLen = std::max(0, other.m_dataLen);
    // At least one byte is allocated, so the copy of an empty packet still has a buffer of its
    // own.
    m_data = new unsigned char[size_t(std::max(1, m_dataLen))];
    if (m_dataLen > 0 && other.m_data)
        std::memcpy(m_data, other.m_data, size_t(m_dataLen));
    m_external = 0;
    m_headerOffset = 0;
    m_payloadLen = other.m_payloadLen;
}

CRTPPacket::~CRTPPacket()
{
    if (m_external != 1)
        delete[] m_data;
}

// A new packet starts at count 0, so a Release without any addUse deletes it. After two addUse
// calls the first Release returns 1 and the second deletes. The packet must come from new and must
// not be touched after a result of 0.
int CRTPPacket::Release()
{
    if (m_useCount < 2) {
        delete this;
        return 0;
    }
    return --m_useCount;
}

int CRTPPacket::addUse()
{
    return ++m_useCount;
}

// Frees the old buffer if the packet owned it, then borrows the new one. A null pointer gives an
// empty packet, and the offset shrinks if the new buffer is shorter.
void CRTPPacket::attach(unsigned char *data, int length)
{
    if (m_external != 1)
        delete[] m_data;
    m_data = data;
    m_dataLen = data ? std::max(0, length) : 0;
    m_external = 1;
    m_headerOffset = std::min(m_headerOffset, m_dataLen);
    computePayloadLen();
}

void CRTPPacket::computePayloadLen()
{
    // All bytes behind the header count as payload, so `length` passed to attach must be the
    // received size, not the buffer's capacity.
    m_payloadLen = isHeaderComplete() ? m_dataLen - m_headerOffset - getHeaderLen() : 0;
}

bool CRTPPacket::has(int offset, int count) const
{
    // The sum is taken in 64 bits so that large offsets cannot wrap. A count of 0 at the very end
    // is in range.
    return m_data && offset >= 0 && count >= 0 && int64_t(m_headerOffset) + offset + count <= m_dataLen;
}

int CRTPPacket::getVersion() const
{
    return has(0, 1) ? header()[0] >> 6 : 0;
}

bool CRTPPacket::getExtension() const
{
    return has(0, 1) && (header()[0] & 0x10);
}

int CRTPPacket::getCsrcCount() const
{
    return has(0, 1) ? header()[0] & 0x0F : 0;
}

bool CRTPPacket::getMarker() const
{
    return has(1, 1) && (header()[1] & 0x80);
}

int CRTPPacket::getPayloadType() const
{
    return has(1, 1) ? header()[1] & 0x7F : 0;
}

uint16_t CRTPPacket::getSeq() const
{
    return has(2, 2) ? Read16(header() + 2) : 0;
}

uint32_t CRTPPacket::getTimestamp() const
{
    return has(4, 4) ? Read32(header() + 4) : 0;
}

uint32_t CRTPPacket::getSsrc() const
{
    return has(8, 4) ? Read32(header() + 8) : 0;
}

uint32_t CRTPPacket::getCsrc(int index) const
{
    const int at = FixedHeader + 4 * index;
    return index >= 0 && index < getCsrcCount() && has(at, 4) ? Read32(header() + at) : 0;
}

int CRTPPacket::getExtProfile() const
{
    // The extension sits behind the CSRC list: with two CSRCs at 12 + 4 * 2 = 20.
    const int at = FixedHeader + 4 * getCsrcCount();
    return getExtension() && has(at, 2) ? Read16(header() + at) : -1;
}

int CRTPPacket::getExtLen() const
{
    const int at = FixedHeader + 4 * getCsrcCount();
    if (!getExtension())
        return 0;
    // Counted in int: a length word of 0xFFFF is 262144 bytes, not a wrapped 16-bit figure.
    return has(at, 4) ? 4 * int(Read16(header() + at + 2)) + 4 : 4;
}

// An extension of zero words gives a pointer just behind its head, not null; getExtLen is then 4.
unsigned char *CRTPPacket::getExtData() const
{
    const int at = FixedHeader + 4 * getCsrcCount() + 4;
    return getExtension() && has(at, getExtLen() - 4) ? header() + at : nullptr;
}

void CRTPPacket::setVersion(int version)
{
    if (has(0, 1))
        header()[0] |= uint8_t(version << 6);
}

void CRTPPacket::setExtensionBit()
{
    if (has(0, 1))
        header()[0] |= 0x10;
}

void CRTPPacket::setMarker()
{
    if (has(1, 1))
        header()[1] |= 0x80;
}

void CRTPPacket::setPayloadType(int type)
{
    if (has(1, 1))
        header()[1] = uint8_t((header()[1] & 0x80) | (type & 0x7F));
}

void CRTPPacket::setSeq(uint16_t seq)
{
    if (has(2, 2))
        Write16(header() + 2, seq);
}

void CRTPPacket::setTimestamp(uint32_t timestamp)
{
    if (has(4, 4))
        Write32(header() + 4, timestamp);
}

void CRTPPacket::setSsrc(uint32_t ssrc)
{
    if (has(8, 4))
        Write32(header() + 8, ssrc);
}

int CRTPPacket::setCsrc(int index, uint32_t csrc)
{
    const int at = FixedHeader + 4 * index;
    if (index < 0 || index >= getCsrcCount() || !has(at, 4))
        return -1;
    Write32(header() + at, csrc);
    return 0;
}

int CRTPPacket::setExtProfile(uint16_t profile)
{
    const int at = FixedHeader + 4 * getCsrcCount();
    if (!getExtension() || !has(at, 2))
        return -1;
    Write16(header() + at, profile);
    return 0;
}

// The data is padded with zeros to whole 4-byte words: 5 bytes take 2 words, 3 of them padding
// bytes. All checks come before the first write, so -1 leaves the packet as it was. Bytes already
// lying behind the CSRCs are overwritten.
int CRTPPacket::setExtension(uint16_t profile, const void *data, int length)
{
    const int at = FixedHeader + 4 * getCsrcCount();
    if (length < 0 || (length > 0 && !data))
        return -1;
    const int words = (length + 3) / 4;
    if (words > 0xFFFF || !has(at, 4 + 4 * words))
        return -1;
    setExtensionBit();
    unsigned char *p = header() + at;
    Write16(p, profile);
    Write16(p + 2, uint16_t(words));
    if (length > 0)
        std::memcpy(p + 4, data, size_t(length));
    std::memset(p + 4 + length, 0, size_t(4 * words - length));
    return 0;
}

int CRTPPacket::getHeaderLen() const
{
    return FixedHeader + 4 * getCsrcCount() + getExtLen();
}

bool CRTPPacket::isHeaderComplete() const
{
    return has(0, FixedHeader) && has(0, getHeaderLen());
}

// The length is handed out even when the result is null, so callers have to test the pointer
// first.
unsigned char *CRTPPacket::getPayload(int *length) const
{
    if (length)
        *length = m_payloadLen;
    return isHeaderComplete() ? header() + getHeaderLen() : nullptr;
}

int CRTPPacket::getTotalLen() const
{
    return m_headerOffset + getHeaderLen() + m_payloadLen;
}

int CRTPPacket::setPayload(const void *data, int length)
{
    if (length < 0 || (length > 0 && !data) || !isHeaderComplete() || !has(getHeaderLen(), length))
        return -1;
    // memmove, because the data may come from this packet's own buffer.
    if (length > 0)
        std::memmove(header() + getHeaderLen(), data, size_t(length));
    m_payloadLen = length;
    return 0;
}

// The checks use the old buffer's header and size. m_dataLen stays and nothing is copied, so the
// new buffer must bring its own header. If the packet owns its buffer, the new one must come from
// new[]. A length of 0 keeps the payload length.
int CRTPPacket::setBuffer(int length, unsigned char *buffer)
{
    if (length < 0 || !isHeaderComplete() || !has(getHeaderLen(), length))
        return -1;
    if (buffer && buffer != m_data) {
        // A caller's buffer is the caller's to free.
        if (m_external != 1)
            delete[] m_data;
        m_data = buffer;
    }
    if (length > 0)
        m_payloadLen = length;
    return 0;
}

// The prefix takes the first four bytes of the buffer, so it lies directly before the header only
// with an offset of 4. Its length leaves out the prefix itself: 12 + 100 bytes are written as 112.
int CRTPPacket::setInterleaveHeader(int channel)
{
    const int length = getHeaderLen() + m_payloadLen;
    if (m_headerOffset < 4 || length > 0xFFFF)
        return -1;
    m_data[0] = '$';
    m_data[1] = uint8_t(channel);
    Write16(m_data + 2, uint16_t(length));
    return 0;
}

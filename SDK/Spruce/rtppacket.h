// One RTP packet (RFC 3550) in a byte buffer, with room for an interleave prefix in front of its header.
// Every read stays inside the buffer: a packet shorter than its own header reads as truncated, with no payload.
#pragma once

#include "addrefable.h"

#include <cstdint>

class CRTPPacket : public AddRefAble
{
public:
    // An own zeroed buffer of `capacity` bytes (8192 when not positive), version 2 set in the header.
    CRTPPacket(int capacity, int headerOffset);
    // Around a caller's buffer, which is never freed by the packet.
    CRTPPacket(unsigned char *data, int length);
    CRTPPacket();
    // An own copy of the other packet's bytes.
    CRTPPacket(const CRTPPacket &other);
    CRTPPacket &operator=(const CRTPPacket &) = delete;
    ~CRTPPacket() override;

    // Deletes the packet when its use count is below 2, else lowers the count.
    int Release() override;
    int addUse();

    // Points the packet at a caller's buffer, keeping the header offset.
    void attach(unsigned char *data, int length);

    int getVersion() const;
    bool getExtension() const;
    int getCsrcCount() const;
    bool getMarker() const;
    int getPayloadType() const;
    uint16_t getSeq() const;
    uint32_t getTimestamp() const;
    uint32_t getSsrc() const;
    uint32_t getCsrc(int index) const;  // 0 for an index not below CC
    int getExtProfile() const;          // -1 without X
    int getExtLen() const;              // bytes of the extension with its 4-byte head; 0 without X
    unsigned char *getExtData() const;  // null without X

    void setVersion(int version);
    void setExtensionBit();
    void setMarker();
    void setPayloadType(int type);
    void setSeq(uint16_t seq);
    void setTimestamp(uint32_t timestamp);
    void setSsrc(uint32_t ssrc);
    int setCsrc(int index, uint32_t csrc);
    int setExtProfile(uint16_t profile);
    // Sets X, the profile and the length in words; -1 when the extension does not fit the buffer.
    int setExtension(uint16_t profile, const void *data, int length);

    int getHeaderLen() const;
    // False when the buffer ends inside the header (its CSRCs or extension): such a packet has no payload.
    bool isHeaderComplete() const;
    unsigned char *getPayload(int *length) const;
    int getPayloadLen() const { return m_payloadLen; }
    unsigned char *getData() const { return m_data; }
    int getDataLen() const { return m_dataLen; }
    int getTotalLen() const;

    int setPayload(const void *data, int length);
    // A non-null buffer (at least as large as the old one) takes the old one's place; the packet frees the old
    // buffer and later the new one only when it owns its buffer.
    int setBuffer(int length, unsigned char *buffer);
    int setInterleaveHeader(int channel);

private:
    bool has(int offset, int count) const;  // header bytes [offset, offset + count) lie in the buffer
    unsigned char *header() const { return m_data + m_headerOffset; }
    void computePayloadLen();

    int32_t m_payloadLen = 0;
    unsigned char *m_data = nullptr;
    int32_t m_dataLen = 0;
    int32_t m_external = 1;
    int32_t m_useCount = 0;
    int32_t m_headerOffset = 0;
};

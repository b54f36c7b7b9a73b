// A plain growing buffer for one H.264 frame in Annex-B form, rebuilt from RTP payloads (RFC 6184).
#pragma once

#include <cstdint>

class CRtpDecFrame
{
public:
    explicit CRtpDecFrame(int capacity = 0);
    CRtpDecFrame(const CRtpDecFrame &other);
    CRtpDecFrame &operator=(const CRtpDecFrame &other);
    ~CRtpDecFrame();

    // Makes room for n bytes; the contents are dropped when the buffer grows.
    bool reserve(int n);
    void reset();
    bool setData(const void *data, int length);
    bool pushData(const void *data, int length);
    // One RTP payload: a single NAL unit, a STAP-A or an FU-A fragment, each unit behind 00 00 00 01.
    bool pushPayload(const void *payload, int length);

    uint32_t rtpTime() const { return _rtpTime; }
    void setRtpTime(uint32_t t) { _rtpTime = t; }
    int64_t timeUs() const { return _timeUs; }
    void setTimeUs(int64_t t) { _timeUs = t; }
    const unsigned char *buffer() const { return _buffer; }
    int length() const { return _length; }
    int capacity() const { return _capacity; }
    bool needParamSets() const { return _needParamSets; }
    // Not owned: they must outlive the pushes.
    void setSps(const unsigned char *sps, int length);
    void setPps(const unsigned char *pps, int length);

private:
    bool checkPush(const void *data, int length) const;
    bool append(const void *data, int length);
    bool appendUnit(const void *data, int length);  // start code and the unit
    bool writePayload(const unsigned char *payload, int length);
    void copyFrom(const CRtpDecFrame &other);

    uint32_t _rtpTime = 0;
    int64_t _timeUs = 0;
    int32_t _length = 0;
    unsigned char *_buffer = nullptr;
    int32_t _capacity = 0;
    bool _needParamSets = true;
    const unsigned char *_sps = nullptr;
    int32_t _spsLen = 0;
    const unsigned char *_pps = nullptr;
    int32_t _ppsLen = 0;
};

/*
 * Rebuilds one H.264 frame as Annex-B bytes from RTP payloads, in a buffer the object owns.
 * pushPayload checks its arguments, then writePayload unpacks a single unit, a STAP-A or an FU-A
 * and writes through appendUnit and append. Pushing does not grow the buffer, so reserve or
 * setData has to make room first. _needParamSets, set again by reset, decides whether the borrowed
 * SPS and PPS go in front of an IDR slice; they must be set before that slice is pushed.
 * Allocation failures do not throw but leave a null buffer with capacity 0.
 */
#include "rtpdecframe.h"

#include "spruceoutput.h"

#include <cstring>
#include <new>

namespace {

const unsigned char StartCode[4] = {0, 0, 0, 1};

}  // namespace

CRtpDecFrame::CRtpDecFrame(int capacity)
{
    if (capacity > 0)
        reserve(capacity);
}

// The copy gets its own buffer of the other's capacity, not just its length, while the SPS and PPS
// pointers are shared because neither object owns them.
CRtpDecFrame::CRtpDecFrame(const CRtpDecFrame &other)
    : _rtpTime(other._rtpTime), _timeUs(other._timeUs), _capacity(other._capacity),
      _needParamSets(other._needParamSets), _sps(other._sps), _spsLen(other._spsLen), _pps(other._pps),
      _ppsLen(other._ppsLen)
{
    if (_capacity > 0)
        _buffer = new (std::nothrow) unsigned char[size_t(_capacity)];
    // With capacity 0 after a failed allocation, copyFrom refuses the bytes and the copy is an
    // empty frame.
    if (!_buffer)
        _capacity = 0;
    copyFrom(other);
}

CRtpDecFrame &CRtpDecFrame::operator=(const CRtpDecFrame &other)
{
    // Without this test copyFrom would set the shared _length to 0 before reading it, and the
    // frame would lose its contents.
    if (this == &other)
        return *this;
    _rtpTime = other._rtpTime;
    _timeUs = other._timeUs;
    _needParamSets = other._needParamSets;
    _sps = other._sps;
    _spsLen = other._spsLen;
    _pps = other._pps;
    _ppsLen = other._ppsLen;
    _length = 0;
    // The own buffer is kept unless it is smaller than the other's.
    if (_capacity < other._capacity) {
        delete[] _buffer;
        _buffer = new (std::nothrow) unsigned char[size_t(other._capacity)];
        _capacity = _buffer ? other._capacity : 0;
    }
    copyFrom(other);
    return *this;
}

// Leaves the frame empty when the bytes cannot be taken over, so _length is raised only after the
// copy. Callers get no result, just a log line.
void CRtpDecFrame::copyFrom(const CRtpDecFrame &other)
{
    _length = 0;
    if (other._length <= 0)
        return;
    if (!other._buffer) {
        SprucePrint(SpruceChannel::Stdout, "copy Construct,frame._length=%d,frame._buffer=NULL\n", other._length);
        return;
    }
    if (other._length > other._capacity || other._length > _capacity) {
        SprucePrint(SpruceChannel::Stdout, "copy Construct,frame._length=%d,_capacity=%d\n", other._length, _capacity);
        return;
    }
    std::memcpy(_buffer, other._buffer, size_t(other._length));
    _length = other._length;
}

CRtpDecFrame::~CRtpDecFrame()
{
    delete[] _buffer;
}

// A request within the capacity keeps contents and length. Growing discards both, so room must be
// made before the first push; after a failure the frame has no buffer at all.
bool CRtpDecFrame::reserve(int n)
{
    if (_capacity >= n)
        return true;
    delete[] _buffer;
    _buffer = new (std::nothrow) unsigned char[size_t(n)];
    _capacity = _buffer ? n : 0;
    _length = 0;
    return _buffer != nullptr;
}

// The buffer, the times and the parameter set pointers stay; only the contents go, and the next
// IDR slice asks for parameter sets again.
void CRtpDecFrame::reset()
{
    _needParamSets = true;
    _length = 0;
}

void CRtpDecFrame::setSps(const unsigned char *sps, int length)
{
    _sps = sps;
    _spsLen = sps && length > 0 ? length : 0;
}

void CRtpDecFrame::setPps(const unsigned char *pps, int length)
{
    _pps = pps;
    _ppsLen = pps && length > 0 ? length : 0;
}

// Replaces the contents and grows the buffer to exactly `length` if needed. `data` must not point
// into this frame, as its buffer may be freed before the copy.
bool CRtpDecFrame::setData(const void *data, int length)
{
    if (!data) {
        SprucePrint(SpruceChannel::Stdout, "setData failed, data=NULL\n");
        return false;
    }
    if (length < 1) {
        SprucePrint(SpruceChannel::Stdout, "setData failed,length=%d\n", length);
        return false;
    }
    if (_capacity < length) {
        delete[] _buffer;
        _buffer = new (std::nothrow) unsigned char[size_t(length)];
        _capacity = _buffer ? length : 0;
        _length = 0;
    }
    if (!_buffer) {
        SprucePrint(SpruceChannel::Stdout, "setData,_buffer is NULL,while length=%d\n", length);
        return false;
    }
    std::memcpy(_buffer, data, size_t(length));
    _length = length;
    return true;
}

bool CRtpDecFrame::checkPush(const void *data, int length) const
{
    if (!data) {
        SprucePrint(SpruceChannel::Stdout, "pushData failed,data=NULL\n");
        return false;
    }
    if (length <= 0) {
        SprucePrint(SpruceChannel::Stdout, "pushData failed,length=0\n");
        return false;
    }
    if (!_buffer) {
        SprucePrint(SpruceChannel::Stdout, "pushData failed,_buffer=NULL\n");
        return false;
    }
    if (_capacity <= 0) {
        SprucePrint(SpruceChannel::Stdout, "pushData failed,_capacity=%d\n", _capacity);
        return false;
    }
    if (_length < 0) {
        SprucePrint(SpruceChannel::Stdout, "pushData failed,_length=%d\n", _length);
        return false;
    }
    if (_length > _capacity) {
        SprucePrint(SpruceChannel::Stdout, "pushData failed,_length=%d,_capacity=%d\n", _length, _capacity);
        return false;
    }
    // Subtracting avoids the overflow that _length + length could run into. This covers just the
    // raw payload; append checks again for what is really written.
    if (_capacity - _length < length) {
        SprucePrint(SpruceChannel::Stdout, "pushData failed,remainCapacity=%d,length=%d\n", _capacity - _length,
                    length);
        return false;
    }
    return true;
}

bool CRtpDecFrame::append(const void *data, int length)
{
    // An empty piece is a success, as with an FU-A fragment that holds nothing behind its two
    // header bytes.
    if (length <= 0)
        return true;
    // What a payload turns into (start codes, parameter sets) may be longer than the payload itself.
    if (_capacity - _length < length) {
        SprucePrint(SpruceChannel::Stdout, "pushData failed,remainCapacity=%d,length=%d\n", _capacity - _length,
                    length);
        return false;
    }
    std::memcpy(_buffer + _length, data, size_t(length));
    _length += length;
    return true;
}

bool CRtpDecFrame::appendUnit(const void *data, int length)
{
    return append(StartCode, sizeof(StartCode)) && append(data, length);
}

bool CRtpDecFrame::pushData(const void *data, int length)
{
    return checkPush(data, length) && append(data, length);
}

bool CRtpDecFrame::pushPayload(const void *payload, int length)
{
    if (!checkPush(payload, length))
        return false;
    // A payload that cannot be written whole leaves the frame as it was.
    const int32_t before = _length;
    // writePayload may clear the flag and then fail. Without restoring it, a later IDR slice would
    // go out without its parameter sets.
    const bool needed = _needParamSets;
    if (writePayload(static_cast<const unsigned char *>(payload), length))
        return true;
    _length = before;
    _needParamSets = needed;
    return false;
}

// Needs at least one byte, which checkPush has made sure of. May fail after writing part of a
// payload; pushPayload then takes the length back.
bool CRtpDecFrame::writePayload(const unsigned char *p, int length)
{
    const int type = p[0] & 0x1F;
    if (type <= 23) {
        // An SPS sent in the stream itself makes the stored one unnecessary.
        if (type == 7)
            _needParamSets = false;
        return appendUnit(p, length);
    }
    if (type == 24) {
        // Each unit has a 2-byte size in front. In a payload of 10 bytes with a first size of 3,
        // the offset goes from 1 to 6 and leaves 10 - 6 - 2 = 2 bytes for the next unit.
        for (int offset = 1; offset < length - 2;) {
            const int size = p[offset] << 8 | p[offset + 1];
            // A size beyond the payload ends the packet: what follows cannot be trusted.
            if (size > length - offset - 2) {
                SprucePrint(SpruceChannel::Stdout, "pushPayload failed,STAP-A size=%d,left=%d\n", size,
                            length - offset - 2);
                return false;
            }
            if (!appendUnit(p + offset + 2, size))
                return false;
            offset += size + 2;
        }
        return true;
    }
    if (type == 28) {
        if (length < 2) {
            SprucePrint(SpruceChannel::Stdout, "pushPayload failed,FU-A length=%d\n", length);
            return false;
        }
        const unsigned char fuHeader = p[1];
        // Only the start fragment gets a start code and a unit header; later fragments are
        // appended bare, so they must be pushed in order right behind it.
        if (fuHeader & 0x80) {
            if ((fuHeader & 0x1F) == 5 && _needParamSets) {
                if (!appendUnit(_sps, _sps ? _spsLen : 0) || !appendUnit(_pps, _pps ? _ppsLen : 0))
                    return false;
                _needParamSets = false;
            }
            // The unit header is split over two bytes: 0x7C & 0x60 gives the reference bits 0x60,
            // 0x85 & 0x1F gives type 5, together 0x65.
            const unsigned char nalHeader = uint8_t((p[0] & 0x60) | (fuHeader & 0x1F));
            if (!appendUnit(&nalHeader, 1))
                return false;
        }
        return append(p + 2, length - 2);
    }
    // An unknown type counts as success, so it does not spoil the rest of the frame.
    SprucePrint(SpruceChannel::Stdout, "ignore unsupport type %d\n", type);
    return true;
}

/*
 * Collects RTP packets into frames and hands complete frames out in order. inputData widens
 * sequence number and timestamp to 64 bits and files a copy of the packet in _frames, by timestamp
 * and then by sequence number. GetVideoVdFrame and getVideoFrame share takeOldest, which takes the
 * oldest frame once checkOldest finds it complete and following on from _lastSubmitSeq, fills the
 * output and deletes the packets. Dropping a frame moves _lastSubmitSeq as well, so that the next
 * one can follow. SPS, PPS and fragmented SEI are kept in the decoder and written before key
 * frames.
 */
#include "rtpstreamdec.h"

#include "parsevideosize.h"
#include "rtpdecframe.h"
#include "rtppacket.h"
#include "spruceoutput.h"
#include "vdframe.h"

#include <algorithm>
#include <cstring>

// Reason codes of GetVideoVdFrame and getVideoFrame:
//   1 no frame waiting; 2 oldest frame without packets; 3 the oldest frame does not start right after the last
//   one taken; 4 no marker and the next frame does not follow on (getVideoFrame: no marker); 5 a packet is
//   missing; 7 more packets than the sequence span; 8 only one frame waiting, or the case of 7 before any frame
//   was taken; 9 no marker and no next frame; 10 no marker and the next frame has no packets; 60 + r the fill
//   failed with r (4 a push failed, 5 a negative payload length) and the frame was dropped.

std::atomic<unsigned int> g_uiFrameEraseTime{0};

namespace {

const unsigned char StartCode[4] = {0, 0, 0, 1};
// One full turn of the 16-bit sequence number and of the 32-bit timestamp, added once the counter
// has wrapped.
constexpr uint64_t SeqWrap = 65536;
constexpr uint64_t TmWrap = uint64_t(1) << 32;

enum : int {
    NoFrame = 1,
    NoPackets = 2,
    NotNext = 3,
    NoMarker = 4,
    PacketMissing = 5,
    TooManyPackets = 7,
    NotYet = 8,
    NoMarkerNoNext = 9,
    NoMarkerNextEmpty = 10,
    FillFailed = 60,
};

// Results of a fill. takeOldest adds FillFailed, so callers see 64 or 65.
enum : int { PushFailed = 4, BadPayloadLength = 5 };

int NalType(const unsigned char *p)
{
    return p[0] & 0x1F;
}

}  // namespace

// Working state of one FillVdFrame call. `sei` points into a packet, so the state must not outlive
// the packets being filled from.
struct CRtpStreamDec::FillState
{
    CVdFrame *frame;
    // Cleared by the first IDR slice, so a frame of several slices gets the stored sets once.
    bool paramSetsPending = true;
    const unsigned char *sei = nullptr;  // this frame's SEI, inside one of its packets
    int seiLen = 0;
    int fragmentType = -1;  // the unit an FU-A start fragment began, -1 none
    // Payload bytes written, without start codes and parameter sets; 0 at the end means the frame
    // holds no picture data.
    int64_t written = 0;
};

CRtpStreamDec::CRtpStreamDec() = default;

CRtpStreamDec::~CRtpStreamDec()
{
    for (auto &frame : _frames)
        DeletePackets(frame.second);
    delete[] _sei;
}

// The maps hold raw pointers to copies made in addRtpPacket, so whoever removes a frame has to
// come through here first.
void CRtpStreamDec::DeletePackets(pkgMap &packets)
{
    for (auto &p : packets)
        delete p.second;
    packets.clear();
}

// Returns -1 for null or a late packet, -2 for an unusable one, else 0, even if the packet was a
// duplicate or was dropped. The packet stays the caller's, but its marker bit may be set here.
// `waitForKey` may be null; it is only ever set to true, so the caller has to clear it.
int CRtpStreamDec::inputData(int length, CRTPPacket *packet, bool *waitForKey)
{
    if (!packet) {
        SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::inputData(): failed rtpPacket is NULL\n");
        return -1;
    }
    // A packet that ends inside its own header (CSRCs, extension) is as unusable as one under 12 bytes.
    if (length < 12 || !packet->isHeaderComplete()) {
        SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::inputData(): too small buf_len=%d\n", length);
        return -2;
    }
    _ssrc = packet->getSsrc();
    const uint16_t s = packet->getSeq();
    // Must come before the next line, which uses the base and the flag this call updates.
    checkSeqOverTurn(s);
    // Around the wrap small numbers belong to the next turn: with base 0 and the flag set, 65535
    // stays 65535 and 0 becomes 65536. A late 65530 still sorts before both.
    const uint64_t seq = _seqBase + s + (_seqOverTurn && s <= 10000 ? SeqWrap : 0);
    const uint64_t tm = checkTmOverTurn(packet->getTimestamp());

    // checkOldest recognises the end of a frame by the marker. Where the sender left it out, it is
    // derived from the unit, before the packet is copied.
    if (!packet->getMarker()) {
        int len = 0;
        const unsigned char *p = packet->getPayload(&len);
        if (p && len >= 1) {
            const int t = NalType(p);
            bool last = false;
            // For an FU-A the end bit 0x40 of the FU header decides; a lone unit of type 1 counts
            // as the end of its frame.
            if (t == 28)
                last = len >= 2 && (p[1] & 0x40);
            else if (t == 1)
                last = true;
            else if ((t >= 2 && t <= 5) || (t >= 9 && t <= 22))
                last = p[0] & 0x40;
            if (last)
                packet->setMarker();
        }
    }
    return addRtpPacket(seq, tm, packet, waitForKey);
}

// The flag goes up near the end of a turn, and the base moves only once the numbers are well
// inside the next one, so reordering at the wrap does no harm. Values stay continuous: 10000 with
// the flag gives 75536, then 10001 moves the base and gives 75537. A packet between 10001 and
// 19999 has to arrive to finish the turn.
void CRtpStreamDec::checkSeqOverTurn(uint16_t seq)
{
    if (seq > 10000 && seq < 20000 && _seqOverTurn) {
        _seqBase += SeqWrap;
        _seqOverTurn = false;
        SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::checkSeqOverTurn(): seq not overturn, seq=%u\n", seq);
    } else if (seq > 55535 && !_seqOverTurn) {
        _seqOverTurn = true;
        SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::checkSeqOverTurn(): seq overturn, seq=%u\n", seq);
    }
}

// The same scheme for timestamps: the flag goes up within the last million ticks and the base
// moves between one and two million. With the flag set and base 0, a timestamp of 500 becomes
// 4294967296 + 500 = 4294967796.
uint64_t CRtpStreamDec::checkTmOverTurn(uint32_t tm)
{
    if (tm > 1000000 && tm < 2000000 && _tmOverTurn) {
        _tmBase += TmWrap;
        _tmOverTurn = false;
        SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::checkTmOverTurn(): tm not overTurn, curTm=%u\n", tm);
    } else if (tm > 4293967295u && !_tmOverTurn) {
        _tmOverTurn = true;
        SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::checkTmOverTurn(): tm overTurn, curTm=%u\n", tm);
    }
    return _tmBase + tm + (_tmOverTurn && tm <= 1000000 ? TmWrap : 0);
}

// Stores a copy of the packet under its widened numbers. Only a packet from before the last frame
// taken or dropped gives -1; a duplicate or a drop for size gives 0.
int CRtpStreamDec::addRtpPacket(uint64_t seq, uint64_t tm, CRTPPacket *packet, bool *waitForKey)
{
    // Once a frame has left, its last packet again (a duplicate) would open a frame that can never follow on.
    if (seq < _lastSubmitSeq || (_submitted && seq == _lastSubmitSeq)) {
        SprucePrint(SpruceChannel::Trace,
                    "---addRtpPacket ---seq: %d less than _lasetSubMitSet: %d ---rtpcurtime:%d\n", int(seq),
                    int(_lastSubmitSeq), int(tm));
        return -1;
    }
    // Without this, the remaining packets of a dropped frame would open it again under the same
    // timestamp.
    if (_haveDroppedTm && tm == _droppedTm) {
        // The rest of a frame dropped for its size: the next frame follows on from its last packet.
        if (seq > _lastSubmitSeq && (_frames.empty() || _frames.rbegin()->first < tm))
            _lastSubmitSeq = seq;
        return 0;
    }
    // The whole buffer counts, not just the payload, since the stored copy takes that much memory.
    const int64_t bytes = packet->getDataLen();
    auto frame = _frames.find(tm);
    const bool known = frame != _frames.end();
    // The first copy wins. The test must come before emplace, which would not take a second packet
    // for the same key and would leave it without an owner.
    if (known && frame->second.count(seq) != 0)
        return 0;
    const int64_t held = known ? _frameBytes[tm] : 0;
    if ((known && int(frame->second.size()) >= MaxFramePackets) || held + bytes > MaxFrameBytes) {
        dropOversize(tm, seq, waitForKey);
        return 0;
    }
    _frames[tm].emplace(seq, new CRTPPacket(*packet));
    // _frameBytes has an entry for each stored frame and must be erased wherever the frame is.
    _frameBytes[tm] = held + bytes;
    // Only a new timestamp raises the number of frames, so one discard is enough to get back to
    // the limit.
    if (!known && int(_frames.size()) > _maxBufferFrame)
        discardOldest(waitForKey);
    return 0;
}

// The frame of `tm` (`seq` its packet over the bound) and every frame before it go: none of those could follow
// on after it. The stream carries on with the next timestamp's frame once a key frame comes.
void CRtpStreamDec::dropOversize(uint64_t tm, uint64_t seq, bool *waitForKey)
{
    ++_oversizeDrops;
    const unsigned int erased = ++g_uiFrameEraseTime;
    const auto frame = _frames.find(tm);
    // The packet over the limit was not stored, so its own number has to be counted into the
    // range.
    const uint64_t first = frame != _frames.end() ? std::min(seq, frame->second.begin()->first) : seq;
    const uint64_t last = frame != _frames.end() ? std::max(seq, frame->second.rbegin()->first) : seq;
    SprucePrint(SpruceChannel::Trace,
                "CRtpStreamDec::addRtpPacket(): frame[%llu] over %d packets or %d bytes dropped, seq=[%llu:%llu] "
                "g_uiFrameEraseTime=[%d]\n",
                static_cast<unsigned long long>(tm), int(MaxFramePackets), int(MaxFrameBytes),
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(last), int(erased));
    // max keeps the mark from moving back when the dropped frame is older than what was already
    // taken.
    _lastSubmitSeq = std::max(_lastSubmitSeq, last);
    _submitted = true;
    // upper_bound gives the first frame behind `tm` whether or not `tm` itself is stored, as a
    // single packet may already be over the byte limit.
    const auto end = _frames.upper_bound(tm);
    for (auto f = _frames.begin(); f != end; ++f) {
        DeletePackets(f->second);
        _frameBytes.erase(f->first);
    }
    _frames.erase(_frames.begin(), end);
    _haveDroppedTm = true;
    _droppedTm = tm;
    if (waitForKey)
        *waitForKey = true;
    // Starts the frame rate measurement afresh, since the gap would otherwise be counted as a long
    // interval. discardOldest does the same.
    _rateCount = 0;
}

int CRtpStreamDec::waitingPackets() const
{
    int n = 0;
    for (const auto &frame : _frames)
        n += int(frame.second.size());
    return n;
}

// Called when too many frames wait, normally because the oldest one never became complete. At
// least one frame must be stored.
void CRtpStreamDec::discardOldest(bool *waitForKey)
{
    const unsigned int erased = ++g_uiFrameEraseTime;
    SprucePrint(SpruceChannel::Trace,
                "----------->>>>>>>>>>: _frame.size()=[%d] _maxBufferFrame=[%d] g_uiFrameEraseTime=[%d]\n",
                int(_frames.size()), _maxBufferFrame, int(erased));
    auto oldest = _frames.begin();
    pkgMap &packets = oldest->second;
    const uint64_t previous = _lastSubmitSeq;
    if (!packets.empty()) {
        // The next frame is expected right behind the discarded one. If the mark stayed where it
        // was, checkOldest would answer NotNext for all that follow.
        _lastSubmitSeq = packets.rbegin()->first;
        _submitted = true;
    }
    const uint64_t first = packets.empty() ? 0 : packets.begin()->first;
    // Only for the log line: the first number of the frame behind, 0 if there is none.
    const uint64_t next = std::next(oldest) != _frames.end() && !std::next(oldest)->second.empty()
                              ? std::next(oldest)->second.begin()->first
                              : 0;
    SprucePrint(SpruceChannel::Trace,
                "session=%lu,discard frame[%llu],seq=[%llu:%llu],_lastSubmitSeq=[%llu:%llu], mostseq:[%llu:%llu]\n",
                static_cast<unsigned long>(_ssrc), static_cast<unsigned long long>(oldest->first),
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(_lastSubmitSeq),
                static_cast<unsigned long long>(previous), static_cast<unsigned long long>(_lastSubmitSeq),
                static_cast<unsigned long long>(next), static_cast<unsigned long long>(_frames.rbegin()->first));
    DeletePackets(packets);
    _frameBytes.erase(oldest->first);
    _frames.erase(oldest);
    if (waitForKey)
        *waitForKey = true;
    _rateCount = 0;
}

// Tells why the oldest frame cannot be taken yet, 0 if it can, and changes nothing. `waitForNext`
// is the stricter way of GetVideoVdFrame, which also wants a second frame waiting but can do
// without a marker. The order of the tests decides which reason is reported.
int CRtpStreamDec::checkOldest(bool waitForNext, const char *caller)
{
    if (_frames.empty()) {
        if (waitForNext)
            SprucePrint(SpruceChannel::Trace, "%s: line(%d) _frames is empty\n", caller, 101);
        return NoFrame;
    }
    const auto oldest = _frames.begin();
    const pkgMap &packets = oldest->second;
    if (packets.empty()) {
        if (waitForNext)
            SprucePrint(SpruceChannel::Trace, "%s: line(%d) _frames not empty, but pkgMap is empty\n", caller, 102);
        return NoPackets;
    }
    const uint64_t first = packets.begin()->first;
    const uint64_t last = packets.rbegin()->first;
    // Before anything was taken or dropped, a frame may start at any number. Afterwards, with 120
    // as the last number, only a frame starting at 121 will do.
    if (_submitted && first != _lastSubmitSeq + 1)
        return NotNext;
    if (!packets.rbegin()->second->getMarker()) {
        if (!waitForNext) {
            SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::getVideoFrame(): need marker pkg\n");
            return NoMarker;
        }
        // A next frame that starts at last + 1 proves that nothing is missing at the end, so the
        // marker is not needed.
        const auto next = std::next(oldest);
        if (next == _frames.end())
            return NoMarkerNoNext;
        if (next->second.empty())
            return NoMarkerNextEmpty;
        if (next->second.begin()->first != last + 1)
            return NoMarker;
        SprucePrint(SpruceChannel::Trace, "%s: line(%d) seq is right, but no marker \r\n", caller, 103);
    }
    if (waitForNext && _frames.size() == 1)
        return NotYet;
    // Numbers are unique within a frame, so counting shows any gap: 100 to 104 spans 5, and 4
    // packets mean one is missing.
    const uint64_t span = last - first + 1;
    if (packets.size() < span) {
        if (!waitForNext)
            SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::getVideoFrame(): pkg lost,wait\n");
        return PacketMissing;
    }
    if (packets.size() > span) {
        if (_submitted)
            return TooManyPackets;
        if (waitForNext)
            SprucePrint(SpruceChannel::Trace, "%s: line(%d) should not run here\n", caller, 104);
        else
            SprucePrint(SpruceChannel::Stdout, "CRtpStreamDec::getVideoFrame(): should not run here\n");
        return NotYet;
    }
    return 0;
}

// Measures over ten frame intervals. The first call sets the base, the eleventh computes the rate.
void CRtpStreamDec::updateFrameRate(uint64_t tm)
{
    if (_rateCount <= 0) {
        _rateCount = 0;
        _rateBaseTm = tm;
    }
    if (++_rateCount < 11)
        return;
    const uint64_t span = tm - _rateBaseTm;
    // Ten intervals at 90 kHz; a span of 0 (repeated timestamps) measures nothing.
    if (span != 0) {
        // Integer division rounded to the nearest. At 25 frames a second ten intervals span 36000
        // ticks: (1800000 + 36000) / 72000 = 25. A result outside 1 to 31 leaves the old rate in
        // place.
        const uint64_t rate = (2 * uint64_t(900000) + span) / (2 * span);
        if (rate >= 1 && rate <= 31)
            _frameRate = int(rate);
        else
            SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::GetVideoVdFrame(): line(%d) error iRate=%d\r\n", 105,
                        int(rate > 0x7FFFFFFF ? 0x7FFFFFFF : rate));
    }
    // The last frame of this measurement is the first of the next, hence a count of 1 and not 0.
    _rateBaseTm = tm;
    _rateCount = 1;
}

// The common path of both getters. Once the check passes, the frame leaves the queue whether or
// not `fill` succeeds. `fill` gets the packets while they are still alive and must keep no pointer
// into them.
template <typename Fill>
int CRtpStreamDec::takeOldest(bool waitForNext, const char *caller, Fill fill)
{
    const int reason = checkOldest(waitForNext, caller);
    if (reason != 0)
        return reason;
    auto oldest = _frames.begin();
    const uint64_t tm = oldest->first;
    // Set before filling, so a failed frame is not tried again and its successor still follows on.
    _lastSubmitSeq = oldest->second.rbegin()->first;
    _submitted = true;
    if (waitForNext)
        updateFrameRate(tm);
    const int result = fill(oldest->second);
    DeletePackets(oldest->second);
    _frameBytes.erase(tm);
    _frames.erase(oldest);
    if (result != 0)
        return FillFailed + result;
    // The first frame filled successfully is the zero point of the times getVideoFrame hands out.
    if (!_haveFirstTm) {
        _firstTm = tm;
        _haveFirstTm = true;
    }
    _takenTm = tm;
    return 0;
}

int CRtpStreamDec::GetVideoVdFrame(CVdFrame *frame)
{
    // Without a frame to fill, the oldest complete frame is still used up and the result is 64.
    return takeOldest(true, "CRtpStreamDec::GetVideoVdFrame()",
                      [&](const pkgMap &packets) { return frame ? FillVdFrame(frame, packets) : int(PushFailed); });
}

int CRtpStreamDec::getVideoFrame(CRtpDecFrame *frame)
{
    const int result = takeOldest(false, "CRtpStreamDec::getVideoFrame()", [&](const pkgMap &packets) {
        return frame ? fillFrame(frame, packets) : int(PushFailed);
    });
    // Microseconds since the first frame taken: with a clock rate of 90000, 3600 ticks give 3600 *
    // 1000000 / 90000 = 40000. Multiplying first keeps the fraction. A result of 0 also implies
    // that `frame` is not null.
    if (result == 0)
        frame->setTimeUs(int64_t((_takenTm - _firstTm) * 1000000 / uint64_t(_clockRate)));
    return result;
}

// Writes the packets into `frame` in sequence order. Payload lengths are checked and the room
// reserved first, since pushing does not grow the buffer.
int CRtpStreamDec::fillFrame(CRtpDecFrame *frame, const pkgMap &packets)
{
    frame->reset();
    int64_t total = 0;
    for (const auto &p : packets) {
        if (p.second->getPayloadLen() < 0)
            return BadPayloadLength;
        total += p.second->getPayloadLen() + 3;
    }
    // Room for the stored parameter sets an IDR start fragment brings in.
    total += 128 + _spsLen + _ppsLen + 8;
    if (total > 0x7FFFFFFF || !frame->reserve(int(total)))
        return PushFailed;
    // The frame borrows the decoder's own arrays, whose contents and lengths change with the
    // stream, so they are set anew for each fill.
    frame->setSps(_spsLen > 0 ? _sps : nullptr, _spsLen);
    frame->setPps(_ppsLen > 0 ? _pps : nullptr, _ppsLen);
    for (const auto &p : packets) {
        int len = 0;
        const unsigned char *payload = p.second->getPayload(&len);
        if (!payload || len <= 0)
            continue;
        // Payload types from 96 on are taken as H.264 payloads to unpack; lower ones are copied as
        // they are, without start codes.
        if (p.second->getPayloadType() >= 96) {
            if (!frame->pushPayload(payload, len)) {
                SprucePrint(SpruceChannel::Trace, "2-fillFrame failed,push data failed,len=%d\n", len);
                return PushFailed;
            }
        } else if (!frame->pushData(payload, len)) {
            SprucePrint(SpruceChannel::Trace, "1-fillFrame failed,push data failed,len=%d\n", len);
            return PushFailed;
        }
    }
    // `packets` is not empty here, as checkOldest has turned away a frame without packets.
    frame->setRtpTime(packets.begin()->second->getTimestamp());
    return 0;
}

// Takes an SPS with its unit header but without a start code. It is stored only if a size can be
// read from it; otherwise the previous set stays in use.
void CRtpStreamDec::storeSps(const unsigned char *nal, int length, FillState *s)
{
    // Streams tend to repeat the same set, and this saves parsing it each time.
    if (length == _spsLen && std::memcmp(nal, _sps, size_t(length)) == 0)
        return;
    // Behind the start code, the parse buffer holds 124 bytes; a longer set is not stored.
    if (length > ParseBufferSize - 4) {
        SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::FillVdFrame(): line(%d) desps widht, height failed! len=%d\n",
                    201, length);
        return;
    }
    // Zero-filled, because the parser is given the whole buffer and not just the bytes copied in.
    unsigned char buffer[ParseBufferSize] = {};
    std::memcpy(buffer, StartCode, 4);
    std::memcpy(buffer + 4, nal, size_t(length));
    int w = 0, h = 0, resolution = 0;
    // 0 is refused too: it would mean an MPEG-4 layer was read, not an SPS.
    if (ParseVideoSize(buffer, ParseBufferSize, &w, &h, &resolution) <= 0) {
        SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::FillVdFrame(): line(%d) desps widht, height failed! len=%d\n",
                    202, length);
        return;
    }
    if (w != 0) {
        // FillVdFrame has already given the frame the old size, so a change has to reach the frame
        // being filled as well as the members.
        if (s && (w != _width || h != _height)) {
            s->frame->m_width = w;
            s->frame->m_height = h;
        }
        _width = w;
        _height = h;
    }
    std::memcpy(_sps, nal, size_t(length));
    _spsLen = length;
}

// Treats the start fragment as the whole set; FillVdFrame ignores the fragments that follow it.
// Needs at least the two FU-A bytes, which the caller has checked.
void CRtpStreamDec::storeSpsFromFragment(const unsigned char *payload, int length)
{
    const unsigned char *data = payload + 2;
    const int dataLen = length - 2;
    if (_spsLen >= 1 && dataLen == _spsLen - 1 && std::memcmp(data, _sps + 1, size_t(dataLen)) == 0)
        return;
    // Five bytes for start code and unit header plus length - 2 of data: a payload of 30 bytes
    // fills 33.
    if (length + 3 > ParseBufferSize) {
        SprucePrint(SpruceChannel::Stdout, "CRtpStreamDec::FillVdFrame(): line(%d) desps widht, height failed!\n", 203);
        return;
    }
    unsigned char buffer[ParseBufferSize] = {0, 0, 0, 1, 0x67};
    std::memcpy(buffer + 5, data, size_t(dataLen));
    int w = 0, h = 0, resolution = 0;
    if (ParseVideoSize(buffer, ParseBufferSize, &w, &h, &resolution) <= 0) {
        SprucePrint(SpruceChannel::Stdout, "CRtpStreamDec::FillVdFrame(): line(%d) desps widht, height failed!\n", 204);
        return;
    }
    if (w != 0) {
        _width = w;
        _height = h;
    }
    _sps[0] = 0x67;
    std::memcpy(_sps + 1, data, size_t(dataLen));
    // The two FU-A bytes are replaced by the single unit header 0x67, so the set is one byte
    // shorter than the payload.
    _spsLen = length - 1;
}

// Stored without parsing. One that is too long leaves the previous PPS in place.
void CRtpStreamDec::storePps(const unsigned char *nal, int length)
{
    if (length > ParamSetSize) {
        SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::FillVdFrame(): line(%d) pps too long, len=%d\n", 205, length);
        return;
    }
    std::memcpy(_pps, nal, size_t(length));
    _ppsLen = length;
}

void CRtpStreamDec::appendSei(const unsigned char *data, int length)
{
    // Without a start kept by keepSei, or after the SEI was dropped for its size, further
    // fragments are ignored.
    if (!_sei || length <= 0)
        return;
    // An SEI that grows without end is dropped rather than kept.
    if (_seiLen + length > MaxSeiSize) {
        delete[] _sei;
        _sei = nullptr;
        _seiLen = 0;
        return;
    }
    auto *grown = new unsigned char[size_t(_seiLen + length)];
    // The new block is filled before the old one is freed, as the old bytes are still needed.
    std::memcpy(grown, _sei, size_t(_seiLen));
    std::memcpy(grown + _seiLen, data, size_t(length));
    delete[] _sei;
    _sei = grown;
    _seiLen += length;
}

// Begins a fragmented SEI and replaces any earlier one. The unit header 0x06 stands in for the two
// FU-A bytes, hence length - 1. It stays in the decoder until a key frame takes it.
void CRtpStreamDec::keepSei(const unsigned char *payload, int length)
{
    delete[] _sei;
    _seiLen = length - 1;
    _sei = new unsigned char[size_t(_seiLen)];
    _sei[0] = 0x06;
    std::memcpy(_sei + 1, payload + 2, size_t(length - 2));
}

// Marks the frame as a key frame and, at its first IDR slice, writes the stored SPS, PPS and SEI.
// It has to run before the slice itself is pushed, since a decoder needs the parameter sets first.
bool CRtpStreamDec::startKeyFrame(FillState &s)
{
    CVdFrame *f = s.frame;
    f->m_frameType = CVdFrame::KeyFrame;
    if (!s.paramSetsPending)
        return true;
    s.paramSetsPending = false;
    auto unit = [f](const unsigned char *data, int length) {
        // An empty set is skipped together with its start code and is no failure.
        return length <= 0 || (f->pushData(StartCode, 4) && f->pushData(data, length));
    };
    if (!unit(_sps, _spsLen) || !unit(_pps, _ppsLen) || !unit(s.sei, s.seiLen))
        return false;
    const bool kept = unit(_sei, _seiLen);
    // The fragmented SEI is used once, so that it does not show up again before a later key frame;
    // it is freed even if the push failed.
    delete[] _sei;
    _sei = nullptr;
    _seiLen = 0;
    return kept;
}

// One NAL unit, sent alone or aggregated in a STAP-A.
bool CRtpStreamDec::fillUnit(FillState &s, const unsigned char *unit, int length)
{
    const int t = NalType(unit);
    if (t <= 5) {
        // An IDR slice in any packing makes a key frame with the stored parameter sets in front.
        if (t == 5 && !startKeyFrame(s))
            return false;
        if (!s.frame->pushData(StartCode, 4) || !s.frame->pushData(unit, length))
            return false;
        s.written += length;
    } else if (t == 6) {
        // Only noted, not written: it reaches the output if an IDR slice follows in the same
        // frame, and is forgotten otherwise.
        s.sei = unit;  // the last one wins
        s.seiLen = length;
    } else if (t == 7) {
        // Parameter sets are not written where they stand but kept, and startKeyFrame puts them
        // before the IDR slice. Units above type 8 are left out without an error.
        storeSps(unit, length, &s);
    } else if (t == 8) {
        storePps(unit, length);
    }
    return true;
}

// Fills `frame` from the packets in two passes: the first checks the payload lengths and adds up
// the size before anything is pushed, the second unpacks. Returns 0, or a reason that takeOldest
// adds to 60.
int CRtpStreamDec::FillVdFrame(CVdFrame *frame, const pkgMap &packets)
{
    frame->m_width = _width;
    frame->m_height = _height;
    frame->m_frameRate = _frameRate;
    int64_t total = 0;
    for (const auto &p : packets) {
        const int len = p.second->getPayloadLen();
        if (len < 0) {
            SprucePrint(SpruceChannel::Stdout,
                        "CRtpStreamDec::FillVdFrame(): line(%d) fillFrame failed, invalid payLoadLen found, "
                        "payLoadLen=%d\n",
                        301, len);
            return BadPayloadLength;
        }
        // Four more bytes a packet for a start code.
        total += len + 4;
    }
    // A frame already marked as a key frame keeps that type, so the caller must reset it before
    // using the object again.
    if (frame->m_frameType != CVdFrame::KeyFrame)
        frame->m_frameType = CVdFrame::OtherFrame;
    frame->m_bNewFrame = true;
    // The announced length also covers the stored parameter sets a key frame gets in front.
    total += 128 + _spsLen + _ppsLen + _seiLen + 12;
    frame->m_FrameLen = int32_t(total > 0x7FFFFFFF ? 0x7FFFFFFF : total);
    frame->m_use_len = 0;

    FillState s;
    s.frame = frame;
    for (const auto &p : packets) {
        int len = 0;
        const unsigned char *payload = p.second->getPayload(&len);
        if (!payload || len <= 0)
            continue;
        const int payloadType = p.second->getPayloadType();
        if (payloadType < 96) {
            if (!frame->pushData(payload, len)) {
                SprucePrint(SpruceChannel::Trace,
                            "CRtpStreamDec::FillVdFrame(): line(%d) fillFrame failed, push data failed, len=%d, "
                            "paytype=%d\n",
                            302, len, payloadType);
                return PushFailed;
            }
            s.written += len;
            continue;
        }
        const int t = NalType(payload);
        // Collects the result of whichever branch runs; it is checked once at the end of the loop
        // body.
        bool pushed = true;
        if (t <= 23) {
            pushed = fillUnit(s, payload, len);
        } else if (t == 24) {
            for (int offset = 1; offset < len - 2;) {
                const int size = payload[offset] << 8 | payload[offset + 1];
                // A size beyond the payload ends this packet only; units already taken from it
                // stay, and the fill goes on with the next packet.
                if (size > len - offset - 2) {
                    SprucePrint(SpruceChannel::Trace,
                                "CRtpStreamDec::FillVdFrame(): line(%d) STAP-A size=%d beyond the packet\n", 303,
                                size);
                    break;
                }
                // Empty units are skipped. The assignment inside the condition lets a failed push
                // leave the loop and still be seen below.
                if (size > 0 && !(pushed = fillUnit(s, payload + offset + 2, size)))
                    break;
                offset += size + 2;
            }
        } else if (t == 28) {
            if (len < 2) {
                SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::FillVdFrame(): line(%d) FU-A of %d bytes\n", 304,
                            len);
                continue;
            }
            const unsigned char fuHeader = payload[1];
            const int unitType = fuHeader & 0x1F;
            // Later fragments go by the type of the start fragment, so it is remembered across
            // packets.
            if (fuHeader & 0x80)
                s.fragmentType = unitType;
            if (!(fuHeader & 0x80)) {
                // The rest of a unit that is kept rather than written goes where its start went.
                if (s.fragmentType == 6) {
                    appendSei(payload + 2, len - 2);
                } else if (s.fragmentType != 7 && s.fragmentType != 8) {
                    // Middle and end fragments carry on the unit already begun, so they get no
                    // start code or header. Fragments of an SPS or PPS fall through and are
                    // dropped.
                    pushed = frame->pushData(payload + 2, len - 2);
                    s.written += len - 2;
                }
                            } else if (unitType == 6) {
                keepSei(payload, len);
            } else if (unitType == 7) {
                storeSpsFromFragment(payload, len);
            } else if (unitType != 8) {
                if (unitType == 5)
                    pushed = startKeyFrame(s);
                // Reference bits from the first byte, type from the second: 0x5C & 0x60 is 0x40,
                // and with type 1 the header becomes 0x41.
                const unsigned char header = uint8_t((payload[0] & 0x60) | unitType);
                pushed = pushed && frame->pushData(StartCode, 4) && frame->pushData(&header, 1) &&
                         frame->pushData(payload + 2, len - 2);
                s.written += len - 2;
            }
        } else {
            SprucePrint(SpruceChannel::Trace, "CRtpStreamDec::FillVdFrame(): line(%d) ignore unsupport type %d\n", 305,
                        t);
        }
        if (!pushed) {
            SprucePrint(SpruceChannel::Trace,
                        "CRtpStreamDec::FillVdFrame(): line(%d) fillFrame failed, push data failed, len=%d\n", 306,
                        len);
            return PushFailed;
        }
    }
    frame->finish();
    // A frame that brought only parameter sets or SEI has no picture data. It is marked NoFrame,
    // yet the call returns 0 because the sets were stored.
    if (s.written == 0 && frame->m_frameType != CVdFrame::KeyFrame)
        frame->m_frameType = CVdFrame::NoFrame;
    return 0;
}

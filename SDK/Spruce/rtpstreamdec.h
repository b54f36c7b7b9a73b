// Reorders one stream's RTP packets by timestamp and sequence number, decides when the oldest frame is complete
// and rebuilds an H.264 Annex-B access unit from its payloads (RFC 6184: single NAL units, STAP-A, FU-A).
// Used by the one thread that delivers the stream; takes no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

class CRTPPacket;
class CRtpDecFrame;
class CVdFrame;

// Frames discarded by all streams, for the trace only.
extern std::atomic<unsigned int> g_uiFrameEraseTime;

class CRtpStreamDec
{
public:
    enum { ParamSetSize = 1024, ParseBufferSize = 128, MaxSeiSize = 65536 };
    // Most packets and bytes one frame may gather; the pool could never hold a larger frame, and a device with a
    // stuck timestamp must not grow the program without end.
    enum { MaxFramePackets = 8192, MaxFrameBytes = 4 * 1024 * 1024 };

    CRtpStreamDec();
    ~CRtpStreamDec();
    CRtpStreamDec(const CRtpStreamDec &) = delete;
    CRtpStreamDec &operator=(const CRtpStreamDec &) = delete;

    // 0 accepted (or a duplicate dropped), -1 no packet or older than the last frame taken out, -2 shorter than
    // its own header. May set the marker bit in the caller's packet. A discard sets *waitForKey.
    int inputData(int length, CRTPPacket *packet, bool *waitForKey);
    // 0 when the oldest frame was written into `frame`; else why not (see the reason codes in the .cpp).
    int GetVideoVdFrame(CVdFrame *frame);
    // The same for a plain Annex-B frame, taken as soon as it is complete.
    int getVideoFrame(CRtpDecFrame *frame);

    int frameRate() const { return _frameRate; }
    int width() const { return _width; }
    int height() const { return _height; }
    int waitingFrames() const { return int(_frames.size()); }
    uint64_t lastSubmitSeq() const { return _lastSubmitSeq; }
    int waitingPackets() const;
    // Frames dropped by this stream because they went over MaxFramePackets or MaxFrameBytes.
    unsigned oversizeDrops() const { return _oversizeDrops; }
    const unsigned char *sps() const { return _sps; }
    int spsLen() const { return _spsLen; }
    const unsigned char *pps() const { return _pps; }
    int ppsLen() const { return _ppsLen; }

private:
    using pkgMap = std::map<uint64_t, CRTPPacket *>;
    using FrameMap = std::map<uint64_t, pkgMap>;
    struct FillState;

    int addRtpPacket(uint64_t seq, uint64_t tm, CRTPPacket *packet, bool *waitForKey);
    void checkSeqOverTurn(uint16_t seq);
    uint64_t checkTmOverTurn(uint32_t tm);
    void discardOldest(bool *waitForKey);
    void dropOversize(uint64_t tm, uint64_t seq, bool *waitForKey);
    int checkOldest(bool waitForNext, const char *caller);
    // Takes the oldest frame out when it is complete and fills an output from it.
    template <typename Fill>
    int takeOldest(bool waitForNext, const char *caller, Fill fill);
    void updateFrameRate(uint64_t tm);
    int FillVdFrame(CVdFrame *frame, const pkgMap &packets);
    int fillFrame(CRtpDecFrame *frame, const pkgMap &packets);
    bool fillUnit(FillState &s, const unsigned char *unit, int length);
    bool startKeyFrame(FillState &s);
    void storeSps(const unsigned char *nal, int length, FillState *s);
    void storeSpsFromFragment(const unsigned char *payload, int length);
    void storePps(const unsigned char *nal, int length);
    void keepSei(const unsigned char *payload, int length);
    void appendSei(const unsigned char *data, int length);
    static void DeletePackets(pkgMap &packets);

    uint64_t _seqBase = 0;
    bool _seqOverTurn = false;
    uint64_t _tmBase = 0;
    bool _tmOverTurn = false;
    uint64_t _lastSubmitSeq = 0;
    bool _submitted = false;  // a frame was taken out or discarded
    uint64_t _firstTm = 0;
    bool _haveFirstTm = false;
    uint64_t _takenTm = 0;  // timestamp of the frame taken last
    uint32_t _ssrc = 0;
    FrameMap _frames;
    std::map<uint64_t, int64_t> _frameBytes;  // packet bytes held per waiting frame
    bool _haveDroppedTm = false;
    uint64_t _droppedTm = 0;  // timestamp of the last frame dropped for its size; its later packets go too
    unsigned _oversizeDrops = 0;
    int32_t _maxBufferFrame = 64;
    int32_t _clockRate = 90000;
    unsigned char _sps[ParamSetSize] = {};
    int32_t _spsLen = 0;
    unsigned char _pps[ParamSetSize] = {};
    int32_t _ppsLen = 0;
    int32_t _width = 0;
    int32_t _height = 0;
    unsigned char *_sei = nullptr;
    int32_t _seiLen = 0;
    int32_t _frameRate = 25;
    uint64_t _rateBaseTm = 0;
    int32_t _rateCount = 0;
};

// A media file read through libavformat: its video stream's packets, position and seeking.
#pragma once

#include "videodecoder.h"

#include <functional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;
struct AVBSFContext;

namespace playlib {

class CFileSource {
public:
    CFileSource() = default;
    ~CFileSource();
    CFileSource(const CFileSource &) = delete;
    CFileSource &operator=(const CFileSource &) = delete;

    bool Open(const std::string &path);
    // Opens a decoder for the video stream.
    bool OpenDecoder(CVideoDecoder &decoder) const;
    // Next packet of the video stream into pkt: 1 read, 0 end of file, -1 error.
    int ReadVideoPacket(AVPacket *pkt);
    // Seconds of a picture's timestamp from the start of the file; < 0 when unknown.
    double Seconds(int64_t pts) const;
    // Timestamp of a position in seconds from the start.
    int64_t Timestamp(double seconds) const;
    // Where a picture lies in the file, 0.0 to 1.0: by time when the duration is known, else by bytes read.
    double Position(int64_t pts) const;
    // Seeks to a fraction of the file; the decoder must be flushed after.
    bool SeekFraction(double fraction);
    // Which decoded pictures come before the one at a seek's position.
    struct SeekPlan {
        int64_t skipBeforePts;  // pictures with an earlier timestamp (AV_NOPTS_VALUE: none by time)
        int64_t showFromPos;    // pictures shown before the one whose access unit begins at this byte offset (in a
                                // raw stream, which has no time; -1: none)
    };
    // Answers true when a look-back must end at once (its port is stopping); asked between reads.
    using Interrupted = std::function<bool()>;
    // Seeks to the key picture at or before a fraction of the file, so that the picture at the fraction can be
    // decoded whole and shown first; plan says what to drop before it. Where no key picture lies before the
    // position, the file is read from there on. False when the look-back was interrupted (the file's position is
    // then anywhere) or the seek failed. The decoder must be flushed after.
    bool SeekToPicture(double fraction, SeekPlan &plan, const Interrupted &interrupted);
    // Seeks to the key picture at or before a time in seconds.
    bool SeekSeconds(double seconds);
    // Seeks to a byte offset where a packet began.
    bool SeekByte(int64_t offset);
    double FrameInterval() const;  // seconds per picture as the stream declares it (1/25 when it does not)
    double Duration() const { return m_duration; }
    // The file's creation time in seconds since 1970, 0 when it has none.
    int64_t CreationTime() const { return m_creationTime; }
    // The video stream's parameter sets as Annex-B (empty when the stream carries them only in its pictures).
    const std::vector<uint8_t> &ParameterSets() const { return m_parameterSets; }
    // Whether a video packet holds a picture, not only delimiters, SEI or parameter sets (true when it cannot tell).
    bool HoldsPicture(const AVPacket *pkt) const;
    // A video packet as Annex-B stream bytes (the form PlayApi_StartDataRecord writes).
    bool ToAnnexB(const AVPacket *pkt, std::vector<uint8_t> &out);

private:
    enum class LookBack { Found, NoKey, Interrupted };
    // Where to start decoding so that the picture holding a byte offset comes out whole: the last key picture whose
    // access unit begins at or before the offset, or the key before that one when the picture refers to its group
    // (a picture of an open group shown before its key). targetPos: where the picture holding the offset begins, or
    // its key when it refers to a group the file does not hold.
    LookBack FindKeyBefore(int64_t pos, int64_t &startPos, int64_t &targetPos, const Interrupted &interrupted);
    // The byte offset of the last key picture whose time is at or before a timestamp.
    LookBack FindKeyBeforeTime(int64_t timestamp, int64_t &keyPos, const Interrupted &interrupted);

    AVFormatContext *m_fmt = nullptr;
    int m_video = -1;
    double m_duration = 0.0;  // seconds, 0 when unknown
    int64_t m_fileSize = 0;
    int64_t m_creationTime = 0;
    std::vector<uint8_t> m_parameterSets;
    // No key picture's access unit begins at or before this byte offset (-1: not known), as a look-back back to the
    // start found: the next one stops there rather than read that part of the file again.
    int64_t m_keylessTo = -1;
    bool m_annexB = false;  // H.264 or H.265 packets with start codes, as raw streams and MPEG-TS hold them
    AVBSFContext *m_toAnnexB = nullptr;  // for containers that store length-prefixed pictures
    AVPacket *m_bsfPacket = nullptr;
};

}  // namespace playlib

#include "filesource.h"

#include "accessunit.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

#include <algorithm>
#include <cstring>
#include <utility>

namespace playlib {

CFileSource::~CFileSource()
{
    if (m_fmt)
        avformat_close_input(&m_fmt);
    av_bsf_free(&m_toAnnexB);
    av_packet_free(&m_bsfPacket);
}

bool CFileSource::ToAnnexB(const AVPacket *pkt, std::vector<uint8_t> &out)
{
    out.clear();
    if (!m_toAnnexB) {
        out.assign(pkt->data, pkt->data + pkt->size);
        return true;
    }
    AVPacket *in = av_packet_clone(pkt);
    if (!in || av_bsf_send_packet(m_toAnnexB, in) < 0) {
        av_packet_free(&in);
        return false;
    }
    av_packet_free(&in);
    while (av_bsf_receive_packet(m_toAnnexB, m_bsfPacket) == 0) {
        out.insert(out.end(), m_bsfPacket->data, m_bsfPacket->data + m_bsfPacket->size);
        av_packet_unref(m_bsfPacket);
    }
    return true;
}

bool CFileSource::Open(const std::string &path)
{
    if (avformat_open_input(&m_fmt, path.c_str(), nullptr, nullptr) < 0) {
        m_fmt = nullptr;
        return false;
    }
    if (avformat_find_stream_info(m_fmt, nullptr) < 0)
        return false;
    m_video = av_find_best_stream(m_fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_video < 0)
        return false;
    // Parameter sets kept apart from the pictures: as stream bytes when they are already, else the pictures of
    // such a container are turned into stream bytes, parameter sets included, when recorded.
    const AVCodecParameters *par = m_fmt->streams[m_video]->codecpar;
    const bool annexB = par->extradata_size < 4 || (par->extradata[0] == 0 && par->extradata[1] == 0 &&
                                                    (par->extradata[2] == 1 || par->extradata[2] == 0));
    m_annexB = annexB && (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC);
    if (annexB && par->extradata_size >= 4) {
        m_parameterSets.assign(par->extradata, par->extradata + par->extradata_size);
    } else if (!annexB) {
        const char *name = par->codec_id == AV_CODEC_ID_HEVC ? "hevc_mp4toannexb"
                           : par->codec_id == AV_CODEC_ID_H264 ? "h264_mp4toannexb" : nullptr;
        const AVBitStreamFilter *filter = name ? av_bsf_get_by_name(name) : nullptr;
        if (filter && av_bsf_alloc(filter, &m_toAnnexB) == 0) {
            avcodec_parameters_copy(m_toAnnexB->par_in, par);
            m_toAnnexB->time_base_in = m_fmt->streams[m_video]->time_base;
            if (av_bsf_init(m_toAnnexB) < 0)
                av_bsf_free(&m_toAnnexB);
        }
        m_bsfPacket = av_packet_alloc();
    }
    if (m_fmt->duration > 0 && m_fmt->duration != AV_NOPTS_VALUE)
        m_duration = double(m_fmt->duration) / AV_TIME_BASE;
    if (m_fmt->pb)
        m_fileSize = avio_size(m_fmt->pb);
    if (const AVDictionaryEntry *e = av_dict_get(m_fmt->metadata, "creation_time", nullptr, 0)) {
        int64_t us = 0;
        if (av_parse_time(&us, e->value, 0) == 0 && us > 0)
            m_creationTime = us / 1000000;
    }
    return true;
}

bool CFileSource::HoldsPicture(const AVPacket *pkt) const
{
    if (!m_annexB)
        return true;
    const bool hevc = m_fmt->streams[m_video]->codecpar->codec_id == AV_CODEC_ID_HEVC;
    return ReadAccessUnit(pkt->data, pkt->size, hevc).picture;
}

bool CFileSource::OpenDecoder(CVideoDecoder &decoder) const
{
    if (!m_fmt || m_video < 0)
        return false;
    const AVCodecParameters *par = m_fmt->streams[m_video]->codecpar;
    return decoder.Open(par->codec_id, par);
}

int CFileSource::ReadVideoPacket(AVPacket *pkt)
{
    for (;;) {
        const int rc = av_read_frame(m_fmt, pkt);
        if (rc == AVERROR_EOF)
            return 0;
        if (rc < 0)
            return avio_feof(m_fmt->pb) ? 0 : -1;
        if (pkt->stream_index == m_video)
            return 1;
        av_packet_unref(pkt);
    }
}

double CFileSource::Seconds(int64_t pts) const
{
    if (!m_fmt || pts == AV_NOPTS_VALUE)
        return -1.0;
    const AVStream *st = m_fmt->streams[m_video];
    int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    return double(pts - start) * av_q2d(st->time_base);
}

int64_t CFileSource::Timestamp(double seconds) const
{
    const AVStream *st = m_fmt->streams[m_video];
    int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    return start + int64_t(seconds / av_q2d(st->time_base));
}

double CFileSource::Position(int64_t pts) const
{
    if (m_duration > 0.0) {
        const double s = Seconds(pts);
        if (s >= 0.0)
            return std::clamp(s / m_duration, 0.0, 1.0);
    }
    if (m_fileSize > 0 && m_fmt->pb)
        return std::clamp(double(avio_tell(m_fmt->pb)) / double(m_fileSize), 0.0, 1.0);
    return 0.0;
}

bool CFileSource::SeekFraction(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (m_duration > 0.0)
        return SeekSeconds(fraction * m_duration);
    if (m_fileSize <= 0)
        return false;
    return av_seek_frame(m_fmt, m_video, int64_t(fraction * double(m_fileSize)), AVSEEK_FLAG_BYTE) >= 0;
}

CFileSource::LookBack CFileSource::FindKeyBefore(int64_t pos, int64_t &startPos, int64_t &targetPos,
                                                 const Interrupted &interrupted)
{
    if (pos <= m_keylessTo)
        return LookBack::NoKey;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return LookBack::NoKey;
    const bool hevc = m_fmt->streams[m_video]->codecpar->codec_id == AV_CODEC_ID_HEVC;
    // Look back from the target in growing steps until a key picture's access unit begins between the step's start
    // and the target (and the key before it, when the target refers to that key's group); the first step covers a
    // few pictures of a typical stream. A step lands inside some access unit, and what the reader gives from there
    // up to the next unit is a piece of one, perhaps the later slices of a key picture larger than the step: it is
    // never taken for a unit, so the look-back goes on until it holds the whole key picture. It ends at the start
    // of the file, or where an earlier look-back found no key before. A file without key pictures is read back to
    // its start, which takes long in a large one: a stop ends it between two reads.
    const int64_t floor = std::max<int64_t>(0, m_keylessTo);
    LookBack result = LookBack::NoKey;
    for (int64_t back = 256 * 1024;; back *= 4) {
        const int64_t from = std::max<int64_t>(0, pos - back);
        if (!SeekByte(from))
            break;
        int64_t key = -1;
        int64_t keyBefore = -1;
        int64_t target = -1;
        bool targetLeads = false;  // the target is shown before its key and refers to the group before
        bool leadingRun = false;   // H.264: only B pictures since an open key
        bool piece = from > 0;     // the next packet begins where the step landed, not where a unit begins
        bool stopped = false;
        while (!(stopped = interrupted()) && ReadVideoPacket(pkt) > 0) {
            const int64_t at = pkt->pos;
            const AccessUnitFacts unit = ReadAccessUnit(pkt->data, pkt->size, hevc);
            av_packet_unref(pkt);
            if (std::exchange(piece, false) || at < 0)
                continue;
            if (at > pos)
                break;
            target = at;
            if (unit.key) {
                keyBefore = key;
                key = at;
                leadingRun = unit.openKey;
                targetLeads = false;
            } else {
                // H.265 marks such pictures (RASL); in H.264 they are the B pictures that come right after an open
                // key picture, before the first picture shown after it.
                leadingRun = leadingRun && unit.bPicture;
                targetLeads = hevc ? unit.rasl : leadingRun;
            }
        }
        if (stopped) {
            result = LookBack::Interrupted;
            break;
        }
        if ((key >= 0 && (!targetLeads || keyBefore >= 0)) || from <= floor) {
            if (key < 0) {
                m_keylessTo = pos;
                break;
            }
            result = LookBack::Found;
            startPos = targetLeads && keyBefore >= 0 ? keyBefore : key;
            // With no key before it (a file that begins at an open group), a picture that refers to the group
            // before cannot be decoded and never comes out: the key picture is the first the decoder shows there.
            targetPos = targetLeads && keyBefore < 0 ? key : target;
            break;
        }
    }
    av_packet_free(&pkt);
    return result;
}

CFileSource::LookBack CFileSource::FindKeyBeforeTime(int64_t timestamp, int64_t &keyPos,
                                                     const Interrupted &interrupted)
{
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return LookBack::NoKey;
    const bool hevc = m_fmt->streams[m_video]->codecpar->codec_id == AV_CODEC_ID_HEVC;
    const double seconds = std::max(0.0, Seconds(timestamp));
    LookBack result = LookBack::NoKey;
    for (double back = std::max(1.0, 4.0 * FrameInterval());; back *= 4.0) {
        const double from = std::max(0.0, seconds - back);
        const bool fromStart = from <= 0.0;
        if (fromStart ? !SeekByte(0) : av_seek_frame(m_fmt, m_video, Timestamp(from), AVSEEK_FLAG_BACKWARD) < 0)
            break;
        int64_t key = -1;
        bool stopped = false;
        while (!(stopped = interrupted()) && ReadVideoPacket(pkt) > 0) {
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            const int64_t at = pkt->pos;
            const bool isKey = at >= 0 && ReadAccessUnit(pkt->data, pkt->size, hevc).key;
            av_packet_unref(pkt);
            if (ts != AV_NOPTS_VALUE && ts > timestamp)
                break;
            if (isKey)
                key = at;
        }
        if (stopped) {
            result = LookBack::Interrupted;
            break;
        }
        if (key >= 0 || fromStart) {
            result = key >= 0 ? LookBack::Found : LookBack::NoKey;
            keyPos = key;
            break;
        }
    }
    av_packet_free(&pkt);
    return result;
}

bool CFileSource::SeekToPicture(double fraction, SeekPlan &plan, const Interrupted &interrupted)
{
    plan.skipBeforePts = AV_NOPTS_VALUE;
    plan.showFromPos = -1;
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (m_duration > 0.0) {
        const int64_t target = Timestamp(fraction * m_duration);
        plan.skipBeforePts = target;
        // MPEG-TS has time but no index of its key pictures, and the seek by time lands on whatever packet is
        // near, often after the key picture the position needs: find that key picture by reading. Containers
        // with an index seek exactly through it.
        int64_t keyPos = -1;
        if (fraction > 0.0 && std::strcmp(m_fmt->iformat->name, "mpegts") == 0) {
            const LookBack found = FindKeyBeforeTime(target, keyPos, interrupted);
            if (found == LookBack::Interrupted)
                return false;
            if (found == LookBack::Found)
                return SeekByte(keyPos);
        }
        return SeekSeconds(fraction * m_duration);
    }
    if (m_fileSize <= 0)
        return false;
    // A raw stream has no time: the position is a byte offset, and a byte seek lands inside some picture, often
    // after the key picture that picture needs. Start at that key and drop the pictures shown before the one
    // holding the offset (which, with B pictures, may have been decoded before or after it).
    const int64_t target = int64_t(fraction * double(m_fileSize));
    int64_t startPos = -1;
    int64_t targetPos = -1;
    const LookBack found = fraction > 0.0 ? FindKeyBefore(target, startPos, targetPos, interrupted) : LookBack::NoKey;
    if (found == LookBack::Interrupted)
        return false;
    if (found == LookBack::NoKey)
        return SeekByte(target);
    plan.showFromPos = targetPos;
    return SeekByte(startPos);
}

bool CFileSource::SeekSeconds(double seconds)
{
    if (seconds < 0.0)
        seconds = 0.0;
    return av_seek_frame(m_fmt, m_video, Timestamp(seconds), AVSEEK_FLAG_BACKWARD) >= 0;
}

bool CFileSource::SeekByte(int64_t offset)
{
    return av_seek_frame(m_fmt, m_video, offset, AVSEEK_FLAG_BYTE) >= 0;
}

double CFileSource::FrameInterval() const
{
    const AVStream *st = m_fmt->streams[m_video];
    AVRational r = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (r.num > 0 && r.den > 0) {
        const double fps = av_q2d(r);
        if (fps > 0.5 && fps < 300.0)
            return 1.0 / fps;
    }
    return 1.0 / 25.0;
}

}  // namespace playlib

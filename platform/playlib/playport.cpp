#include "playport.h"

#include "filesource.h"
#include "picturewriter.h"
#include "streamdecoder.h"
#include "workerpool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>

namespace playlib {

namespace {
constexpr size_t kMinQueueBytes = 64 * 1024;
constexpr size_t kMaxQueueBytes = 16 * 1024 * 1024;
constexpr size_t kSpareBlocks = 2;
constexpr int kDecodeError = PLAYAPI_ERROR_DECODE;
using Clock = std::chrono::steady_clock;

// The port and generation whose worker runs on this thread, so that a stop from inside a callback does not wait for
// its own thread.
thread_local const CPlayPort *t_workerPort = nullptr;
thread_local uint64_t t_workerGen = 0;
}

CPlayPort::CPlayPort(int port) : m_port(port) {}

CPlayPort::~CPlayPort()
{
    if (m_record)
        std::fclose(m_record);
}

bool CPlayPort::OpenStream(int bufferSize, int streamMode, PlayApiDecodeCallback callback, void *user)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_kind = Kind::Stream;
    m_streamMode = streamMode == PLAYAPI_STREAM_FILE ? PLAYAPI_STREAM_FILE : PLAYAPI_STREAM_LIVE;
    m_queueLimit = std::clamp<size_t>(bufferSize > 0 ? size_t(bufferSize) : 0, kMinQueueBytes, kMaxQueueBytes);
    m_decodeCb = callback;
    m_decodeUser = user;
    m_streamDecoder = std::make_unique<CStreamDecoder>();
    return true;
}

bool CPlayPort::OpenAudio(int bufferSize)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_kind = Kind::Audio;
    m_queueLimit = std::clamp<size_t>(bufferSize > 0 ? size_t(bufferSize) : 0, kMinQueueBytes, kMaxQueueBytes);
    return true;
}

bool CPlayPort::OpenFile(const std::string &path, PlayApiDecodeCallback callback, void *user)
{
    auto file = std::make_unique<CFileSource>();
    auto decoder = std::make_unique<CVideoDecoder>();
    if (!file->Open(path) || !file->OpenDecoder(*decoder))
        return false;
    std::lock_guard<std::mutex> lk(m_mutex);
    m_kind = Kind::File;
    m_decodeCb = callback;
    m_decodeUser = user;
    m_file = std::move(file);
    m_fileDecoder = std::move(decoder);
    return true;
}

void CPlayPort::Close()
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_closed = true;
    }
    Stop();
}

bool CPlayPort::Start()
{
    uint64_t gen;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (m_closed)
            return false;
        if (m_started)
            return true;
        m_started = true;
        gen = ++m_gen;
        m_due = Clock::time_point{};
        if (m_kind == Kind::Audio)
            return true;
        m_liveWorkers.insert(gen);
    }
    // A parked thread takes the worker; a stop meanwhile makes it end at once, and waits for that.
    auto self = shared_from_this();
    CWorkerPool::Instance().Run(m_port, [self, gen] {
        t_workerPort = self.get();
        t_workerGen = gen;
        if (self->WaitForEarlierWorkers(gen)) {
            if (self->m_kind == Kind::File)
                self->FileLoop(gen);
            else
                self->StreamLoop(gen);
        }
        t_workerPort = nullptr;
        t_workerGen = 0;
        self->WorkerEnded(gen);
    });
    return true;
}

bool CPlayPort::WaitForEarlierWorkers(uint64_t gen)
{
    // A worker let go by a stop from its own callback may still be finishing; a new worker stopped meanwhile ends at
    // once rather than wait (the callback may be the one stopping it).
    std::unique_lock<std::mutex> lk(m_mutex);
    m_workerEnded.wait(lk, [&] { return !Running(gen) || *m_liveWorkers.begin() == gen; });
    return Running(gen);
}

void CPlayPort::WorkerEnded(uint64_t gen)
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_liveWorkers.erase(gen);
    }
    m_workerEnded.notify_all();
}

bool CPlayPort::Stop()
{
    uint64_t stoppedBefore;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (m_started) {
            m_started = false;
            ++m_gen;
        }
        stoppedBefore = m_gen;  // every worker of an earlier generation has been told to end
    }
    m_wake.notify_all();
    m_workerEnded.notify_all();
    // Wait until every stopped worker has left its callbacks, also one that another thread stopped or that an
    // earlier stop from a callback let go, except the one this call comes from: that one ends as soon as its
    // callback returns.
    const uint64_t ownGen = t_workerPort == this ? t_workerGen : 0;
    std::unique_lock<std::mutex> lk(m_mutex);
    m_workerEnded.wait(lk, [&] {
        for (const uint64_t gen : m_liveWorkers)
            if (gen < stoppedBefore && gen != ownGen)
                return false;
        return true;
    });
    return true;
}

bool CPlayPort::Input(const uint8_t *data, int length, int dataType)
{
    if (!data || length <= 0)
        return false;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (m_kind == Kind::File)
            return false;
        if (m_kind == Kind::Stream && dataType == PLAYAPI_DATA_AUDIO)
            return true;  // sound beside the video: not played here
        if (m_kind == Kind::Stream) {
            if (!m_queue.empty() && m_queueBytes + size_t(length) > m_queueLimit)
                return false;
            Block block;
            if (!m_spareBlocks.empty()) {
                block.bytes = std::move(m_spareBlocks.back());
                m_spareBlocks.pop_back();
            }
            if (block.bytes.size() < size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE)
                block.bytes.resize(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE);
            std::memcpy(block.bytes.data(), data, size_t(length));
            std::memset(block.bytes.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
            block.size = size_t(length);
            block.whole = dataType == PLAYAPI_DATA_KEY_FRAME || dataType == PLAYAPI_DATA_FRAME;
            m_queue.push_back(std::move(block));
            m_queueBytes += size_t(length);
        }
        if (m_record && std::fwrite(data, 1, size_t(length), m_record) != size_t(length)) {
            std::fclose(m_record);  // a full disk ends the recording, never the stream
            m_record = nullptr;
        }
    }
    m_wake.notify_all();
    return true;
}

double CPlayPort::SpeedFactor() const
{
    return std::ldexp(1.0, m_speedLog2);
}

bool CPlayPort::Deliver(I420Frame &frame, uint64_t gen, double interval, bool paced)
{
    PlayApiDecodeCallback cb = nullptr;
    void *user = nullptr;
    int stamp = 0;
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        auto interrupted = [&] { return !Running(gen) || m_seekRequest >= 0 || m_resetRequest || m_stepBack; };
        if (paced) {
            const auto now = Clock::now();
            const auto step = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(std::max(interval, 0.0) / SpeedFactor()));
            if (m_due == Clock::time_point{} || m_due + std::chrono::milliseconds(500) < now)
                m_due = now;
            else
                m_due += step;
            m_wake.wait_until(lk, m_due, interrupted);
        }
        m_wake.wait(lk, [&] { return interrupted() || !m_paused || m_stepRequests > 0; });
        if (!Running(gen))
            return false;
        if (interrupted())
            return true;  // dropped: a seek or reset is pending
        if (m_paused && m_stepRequests > 0)
            --m_stepRequests;
        cb = m_decodeCb;
        user = m_decodeUser;
        stamp = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }
    // The picture is kept as the last one before it is handed on, so that whoever has been given it can snap it.
    // Only this port's one worker replaces the kept picture, so it stays as it is through the callback.
    const char *bytes;
    int size, width, height;
    {
        std::lock_guard<std::mutex> lk(m_frameMutex);
        std::swap(m_lastFrame, frame);
        bytes = reinterpret_cast<const char *>(m_lastFrame.Bytes());
        size = int(m_lastFrame.Size());
        width = m_lastFrame.width;
        height = m_lastFrame.height;
    }
    if (cb)
        cb(m_port, bytes, size, width, height, stamp, 0, user);
    return true;
}

void CPlayPort::ReportErrors(int errors)
{
    if (errors <= 0)
        return;
    PlayApiDecodeErrorCallback cb;
    void *user;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        cb = m_errorCb;
        user = m_errorUser;
    }
    {
        // A stream joined mid-way fails until its first key picture; only errors after a picture count.
        std::lock_guard<std::mutex> lk(m_frameMutex);
        if (!m_lastFrame.IsValid())
            return;
    }
    if (cb)
        cb(m_port, kDecodeError, user);
}

void CPlayPort::StreamLoop(uint64_t gen)
{
    bool alive = true;
    double interval = 0.04;
    bool paced;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        paced = m_streamMode == PLAYAPI_STREAM_FILE;
    }
    const CVideoDecoder::Sink sink = [&](I420Frame &f) {
        if (!alive)
            return;
        if (f.pts != AV_NOPTS_VALUE) {
            // The recording time the picture's access unit carried.
            std::lock_guard<std::mutex> lk(m_mutex);
            m_osdTime = CStreamDecoder::RecordTimeOfPts(f.pts);
        }
        const bool damaged = f.damaged;
        alive = Deliver(f, gen, interval, paced);
        if (alive && damaged)
            ReportErrors(1);
    };
    while (alive) {
        Block block;
        bool reset = false;
        bool refresh = false;
        {
            std::unique_lock<std::mutex> lk(m_mutex);
            m_wake.wait(lk, [&] {
                return !Running(gen) || m_resetRequest || m_refreshRequest ||
                       (!m_queue.empty() && (!m_paused || m_stepRequests > 0));
            });
            if (!Running(gen))
                break;
            reset = std::exchange(m_resetRequest, false);
            refresh = std::exchange(m_refreshRequest, false);
            if (!reset && !refresh) {
                block = std::move(m_queue.front());
                m_queue.pop_front();
                m_queueBytes -= block.size;
            }
        }
        if (reset) {
            m_streamDecoder->Reset();
            continue;
        }
        if (refresh) {
            I420Frame copy = LastFrame();
            if (copy.IsValid())
                alive = Deliver(copy, gen, 0.0, false);
            continue;
        }
        const double fps = m_streamDecoder->FrameRate();
        interval = fps > 0.5 && fps < 300.0 ? 1.0 / fps : 0.04;
        ReportErrors(m_streamDecoder->Feed(block.bytes.data(), block.size, sink, block.whole));
        std::lock_guard<std::mutex> lk(m_mutex);
        if (m_spareBlocks.size() < kSpareBlocks)
            m_spareBlocks.push_back(std::move(block.bytes));
    }
}

void CPlayPort::FileLoop(uint64_t gen)
{
    AVPacket *pkt = av_packet_alloc();
    bool alive = pkt != nullptr;
    const double interval = m_file->FrameInterval();
    int64_t skipBefore = AV_NOPTS_VALUE;
    int64_t skipToPicture = -1;
    // After a seek in a file without time: pictures are dropped until the one decoded from the access unit at this
    // byte offset. Should the decoder never give that one (a picture it cannot decode from where it started), the
    // pictures are shown again once the decoder has been given more than any reorder delay beyond it.
    int64_t showFromPos = -1;
    int packetsPastTarget = -1;
    constexpr int kMaxReorder = 32;
    // After a seek the decoder starts again at the next key picture: the pictures before it lack their
    // references and would come out grey and smeared (a byte seek in a raw file lands anywhere). The readers mark
    // key pictures (raw streams through their parser); a file that shows none within kMaxKeyWait packets is
    // decoded as it comes rather than skipped to its end.
    constexpr int kMaxKeyWait = 1000;
    int keyWait = 0;  // packets still allowed to be skipped while waiting for a key picture; 0 not waiting
    // At the end of the file the decoder gives every picture it holds (Drain), also those shown before the first
    // picture it would show itself since it began, which refer to pictures it never had: those are dropped. Once it
    // has shown one, a key picture or not (a stream whose I pictures carry no recovery point has none it marks as
    // key), the pictures it still holds follow it and come out.
    bool draining = false;
    bool decoderShows = false;  // since it began or was flushed, the decoder showed a picture or gave a key picture
    const CVideoDecoder::Sink sink = [&](I420Frame &f) {
        if (!alive)
            return;
        if (f.key || !draining)
            decoderShows = true;
        else if (!decoderShows)
            return;
        const int64_t picture = m_nextPicture >= 0 ? m_nextPicture++ : -1;
        if (showFromPos >= 0 && f.pos != showFromPos)
            return;
        showFromPos = -1;
        if (skipToPicture >= 0 && picture >= 0 && picture < skipToPicture)
            return;
        skipToPicture = -1;
        if (skipBefore != AV_NOPTS_VALUE && f.pts != AV_NOPTS_VALUE && f.pts < skipBefore)
            return;
        skipBefore = AV_NOPTS_VALUE;
        m_lastPicture = picture;
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_position = m_file->Position(f.pts);
            const double s = m_file->Seconds(f.pts);
            m_osdTime = m_file->CreationTime() > 0 && s >= 0 ? m_file->CreationTime() + int64_t(s) : 0;
        }
        if (f.pts != AV_NOPTS_VALUE)
            m_lastPts = f.pts;
        const bool damaged = f.damaged;
        alive = Deliver(f, gen, interval, true);
        if (alive && damaged)
            ReportErrors(1);
    };
    while (alive) {
        double seek = -1.0;
        bool stepBack = false;
        bool refresh = false;
        {
            std::unique_lock<std::mutex> lk(m_mutex);
            m_wake.wait(lk, [&] {
                return !Running(gen) || m_seekRequest >= 0 || m_stepBack || m_refreshRequest ||
                       (!m_ended && (!m_paused || m_stepRequests > 0));
            });
            if (!Running(gen))
                break;
            seek = std::exchange(m_seekRequest, -1.0);
            stepBack = std::exchange(m_stepBack, false);
            refresh = std::exchange(m_refreshRequest, false);
            if (seek >= 0 || stepBack)
                m_ended = false;
            if (stepBack) {
                m_paused = true;
                m_stepRequests = 1;
            }
        }
        if (seek >= 0) {
            // From the key picture at or before the position, dropping the pictures before the one at it.
            // The look-back to that key may read much of a large file (all of it before the position when it holds
            // no key picture there): a stop ends it.
            CFileSource::SeekPlan plan;
            const bool sought = m_file->SeekToPicture(seek, plan, [this, gen] {
                std::lock_guard<std::mutex> lk(m_mutex);
                return !Running(gen);
            });
            if (!sought) {
                // Stopped during the look-back, the file left anywhere: the port seeks again when it starts again,
                // unless another position is asked meanwhile.
                std::lock_guard<std::mutex> lk(m_mutex);
                if (!Running(gen)) {
                    if (m_seekRequest < 0)
                        m_seekRequest = seek;
                    break;
                }
            }
            m_fileDecoder->Flush();
            decoderShows = false;
            skipBefore = plan.skipBeforePts;
            showFromPos = plan.showFromPos;
            packetsPastTarget = -1;
            skipToPicture = -1;
            const bool atStart = seek <= 0.0;
            m_packetIndex = atStart ? 0 : -1;
            m_nextPicture = atStart ? 0 : -1;
            keyWait = kMaxKeyWait;
            continue;
        }
        if (stepBack) {
            const int64_t target = m_lastPicture - 1;
            auto key = m_keyByIndex.upper_bound(target);
            if (target >= 0 && key != m_keyByIndex.begin() && m_file->SeekByte((--key)->second)) {
                m_fileDecoder->Flush();
                decoderShows = false;
                m_packetIndex = key->first;
                m_nextPicture = key->first;
                skipToPicture = target;
                skipBefore = AV_NOPTS_VALUE;
                showFromPos = -1;
            } else if (target >= 0 || m_lastPicture < 0) {
                // No count of pictures: go back by time where the file has a time index.
                const double now = m_file->Seconds(m_lastPts);
                if (now > 0) {
                    const double t = std::max(0.0, now - interval);
                    m_file->SeekSeconds(t);
                    m_fileDecoder->Flush();
                    decoderShows = false;
                    keyWait = kMaxKeyWait;
                    skipBefore = m_file->Timestamp(t);
                    showFromPos = -1;
                    m_packetIndex = -1;
                    m_nextPicture = -1;
                }
            }
            continue;
        }
        if (refresh) {
            I420Frame copy = LastFrame();
            if (copy.IsValid())
                alive = Deliver(copy, gen, 0.0, false);
            continue;
        }
        const int rc = m_file->ReadVideoPacket(pkt);
        if (rc > 0) {
            const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            if (keyWait > 0 && !key) {
                --keyWait;
                av_packet_unref(pkt);
                continue;
            }
            keyWait = 0;
            if ((pkt->flags & AV_PKT_FLAG_KEY) && pkt->pos >= 0) {
                if (m_packetIndex >= 0) {
                    m_keyByIndex.emplace(m_packetIndex, pkt->pos);
                    m_keyByOffset.emplace(pkt->pos, m_packetIndex);
                } else {
                    const auto known = m_keyByOffset.find(pkt->pos);
                    if (known != m_keyByOffset.end()) {
                        m_packetIndex = known->second;
                        m_nextPicture = known->second;
                    }
                }
            }
            if (m_packetIndex >= 0)
                ++m_packetIndex;
            if (showFromPos >= 0 && (pkt->pos == showFromPos || packetsPastTarget >= 0) &&
                ++packetsPastTarget > kMaxReorder)
                showFromPos = -1;
            RecordPacket(pkt);
            // libavcodec refuses a unit without a picture (a raw file's closing delimiter): that is no damage.
            const bool picture = m_file->HoldsPicture(pkt);
            const int errors = m_fileDecoder->Decode(pkt, sink);
            av_packet_unref(pkt);
            if (picture)
                ReportErrors(errors);
            continue;
        }
        draining = true;
        m_fileDecoder->Drain(sink);  // the pictures still inside the decoder
        draining = false;
        if (!alive)
            break;
        PlayApiFileEndCallback cb = nullptr;
        void *user = nullptr;
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            if (!Running(gen))
                break;
            if (m_seekRequest >= 0 || m_stepBack)
                continue;
            m_ended = true;
            m_position = 1.0;
            cb = m_fileEndCb;
            user = m_fileEndUser;
        }
        if (cb)
            cb(m_port, user);
    }
    av_packet_free(&pkt);
}

bool CPlayPort::SetSound(bool on)
{
    m_soundOn = on;
    return true;
}

bool CPlayPort::SetVolume(int volume)
{
    m_volume = std::clamp(volume, 0, 0xFFFF);
    return true;
}

bool CPlayPort::SetColor(int brightness, int contrast, int saturation, int hue)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_color[0] = brightness;
    m_color[1] = contrast;
    m_color[2] = saturation;
    m_color[3] = hue;
    return true;
}

void CPlayPort::GetColor(int *brightness, int *contrast, int *saturation, int *hue) const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (brightness)
        *brightness = m_color[0];
    if (contrast)
        *contrast = m_color[1];
    if (saturation)
        *saturation = m_color[2];
    if (hue)
        *hue = m_color[3];
}

I420Frame CPlayPort::LastFrame() const
{
    std::lock_guard<std::mutex> lk(m_frameMutex);
    return m_lastFrame.Share();
}

bool CPlayPort::CatchPicture(const std::string &path, int format)
{
    const I420Frame copy = LastFrame();
    if (!copy.IsValid() || path.empty())
        return false;
    return format == PLAYAPI_PIC_BMP ? WriteBmp(copy, path) : WriteJpeg(copy, path);
}

bool CPlayPort::StartRecord(const std::string &path)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (path.empty())
        return false;
    // A file port records the pictures it reads from then on, as a raw stream from the next key picture.
    m_recordWaitsForKey = m_kind == Kind::File;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    if (m_record)
        std::fclose(m_record);
    m_record = f;
    return true;
}

void CPlayPort::RecordPacket(const AVPacket *pkt)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (!m_record)
        return;
    if (m_recordWaitsForKey) {
        if (!(pkt->flags & AV_PKT_FLAG_KEY))
            return;
        m_recordWaitsForKey = false;
        const std::vector<uint8_t> &sets = m_file->ParameterSets();
        if (!sets.empty() && std::fwrite(sets.data(), 1, sets.size(), m_record) != sets.size()) {
            std::fclose(m_record);
            m_record = nullptr;
            return;
        }
    }
    std::vector<uint8_t> annexB;
    if (!m_file->ToAnnexB(pkt, annexB) ||
        std::fwrite(annexB.data(), 1, annexB.size(), m_record) != annexB.size()) {
        std::fclose(m_record);  // a full disk or a packet we cannot write ends the recording, never the playing
        m_record = nullptr;
    }
}

bool CPlayPort::StopRecord()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (!m_record)
        return false;
    const bool ok = std::fclose(m_record) == 0;
    m_record = nullptr;
    return ok;
}

bool CPlayPort::Faster()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (m_speedLog2 >= 4)
        return false;
    ++m_speedLog2;
    m_wake.notify_all();
    return true;
}

bool CPlayPort::Slower()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (m_speedLog2 <= -4)
        return false;
    --m_speedLog2;
    m_wake.notify_all();
    return true;
}

bool CPlayPort::Pause(bool pause)
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_paused = pause;
        m_stepRequests = 0;
    }
    m_wake.notify_all();
    return true;
}

bool CPlayPort::StepForward()
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_paused = true;
        ++m_stepRequests;
    }
    m_wake.notify_all();
    return true;
}

bool CPlayPort::StepBack()
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (m_kind != Kind::File)
            return false;
        m_stepBack = true;
    }
    m_wake.notify_all();
    return true;
}

bool CPlayPort::SetPosition(float position)
{
    if (!(position >= 0.0f && position <= 1.0f))
        return false;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (m_kind != Kind::File)
            return false;
        m_seekRequest = position;
        m_position = position;
    }
    m_wake.notify_all();
    return true;
}

float CPlayPort::Position() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return float(m_position);
}

int CPlayPort::QueuedBytes() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return int(m_queueBytes);
}

bool CPlayPort::ResetSource()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_queue.clear();
    m_queueBytes = 0;
    return true;
}

bool CPlayPort::ResetDecoder()
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_queue.clear();
        m_queueBytes = 0;
        if (m_kind == Kind::Stream)
            m_resetRequest = true;
        m_due = Clock::time_point{};
    }
    m_wake.notify_all();
    return true;
}

bool CPlayPort::Refresh()
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_refreshRequest = true;
    }
    m_wake.notify_all();
    return true;
}

bool CPlayPort::OsdTime(int out[6]) const
{
    int64_t t;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        t = m_osdTime;
    }
    if (t <= 0)
        return false;
    const time_t tt = time_t(t);
    struct tm tmv;
    if (!localtime_r(&tt, &tmv))
        return false;
    out[0] = tmv.tm_year + 1900;
    out[1] = tmv.tm_mon + 1;
    out[2] = tmv.tm_mday;
    out[3] = tmv.tm_hour;
    out[4] = tmv.tm_min;
    out[5] = tmv.tm_sec;
    return true;
}

bool CPlayPort::SetParam(int id, const void *value)
{
    if (!value)
        return false;
    if (id == 10) {
        std::lock_guard<std::mutex> lk(m_mutex);
        std::memcpy(&m_displayMode, value, sizeof m_displayMode);
    }
    return true;  // other parameters concern drawing, which the caller does
}

bool CPlayPort::SetFileEndCallback(PlayApiFileEndCallback callback, void *user)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_fileEndCb = callback;
    m_fileEndUser = user;
    return true;
}

bool CPlayPort::SetErrorCallback(PlayApiDecodeErrorCallback callback, void *user)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_errorCb = callback;
    m_errorUser = user;
    return true;
}

bool CPlayPort::SetStreamOpenMode(int mode)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_streamMode = mode == PLAYAPI_STREAM_FILE ? PLAYAPI_STREAM_FILE : PLAYAPI_STREAM_LIVE;
    return true;
}

}  // namespace playlib

/*
 * Turns the raw bytes of one stream into framed data: OnData feeds them to the parser, pulls out
 * whole frames, builds a header for each and hands both to the callbacks and, during a download,
 * to the file writer. StartFile and StopFile bracket a download and run a second thread, which
 * reports position -1 when data stops coming. That thread and the deliveries share atomic counters
 * and times; the callbacks and the clock have no lock, so they belong in place before data flows.
 */
#include "playstream.h"

#include "mythread.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

namespace {

void Put32(unsigned char *p, uint32_t v)
{
    // Least significant byte first, whatever the host's byte order: 0x01020304 is stored as 04 03
    // 02 01.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

int64_t SystemSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

DecodeConvertFactory &Factory()
{
    static DecodeConvertFactory factory;
    return factory;
}

std::mutex &FactoryLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

void SetDecodeConvertFactory(DecodeConvertFactory factory)
{
    std::lock_guard<std::mutex> guard(FactoryLock());
    Factory() = std::move(factory);
}

CDecodeConvert *MakeDecodeConvert(bool avi)
{
    // The factory runs with the lock held, so it must not call SetDecodeConvertFactory or
    // MakeDecodeConvert itself. With none set the result is null; otherwise the caller owns the
    // writer.
    std::lock_guard<std::mutex> guard(FactoryLock());
    return Factory() ? Factory()(avi) : nullptr;
}

uint32_t FrameTimeWord(const FramesplitFrame &f)
{
    // The fields sit side by side without gaps: year 2024, month 3, day 5 at 10:20:30 gives
    // 0x60CAA51E. The year has 6 bits, enough for 2000 to 2063.
    return (uint32_t(f.year - 2000) << 26) | (uint32_t(f.month) << 22) | (uint32_t(f.day) << 17) |
           (uint32_t(f.hour) << 12) | (uint32_t(f.minute) << 6) | uint32_t(f.second);
}

int MakeFrameHeader(const FramesplitFrame &f, unsigned char header[16])
{
    std::memset(header, 0, 16);
    header[0] = 0;
    header[1] = 0;
    header[2] = 1;
    if (f.kind == FRAMESPLIT_KIND_VIDEO && f.subKind == 0) {
        header[3] = 0xFD;
        header[4] = 2;
        header[5] = uint8_t(f.frameRate);
        // Sizes go in units of 8 pixels to fit one byte: 1920 x 1080 gives 240 and 135.
        header[6] = uint8_t(f.width / 8);
        header[7] = uint8_t(f.height / 8);
        Put32(header + 8, FrameTimeWord(f));
        Put32(header + 12, uint32_t(f.length));
        return 16;
    }
    if (f.kind == FRAMESPLIT_KIND_VIDEO && f.subKind == 1) {
        header[3] = 0xFC;
        Put32(header + 4, uint32_t(f.length));
        return 8;
    }
    if (f.kind == FRAMESPLIT_KIND_AUDIO) {
        header[3] = 0xF0;
        header[4] = uint8_t(f.audioFormat);
        header[5] = uint8_t(f.bitsPerSample);
        header[6] = uint8_t(f.length);
        header[7] = uint8_t(f.length >> 8);
        return 8;
    }
    return 0;
}

PlayStream::PlayStream(const FramesplitApi &framesplit)
    : m_framesplit(framesplit), m_clock(SystemSeconds)
{
    // An incomplete Framesplit leaves m_parser null; HasParser tells the owner, and OnData then
    // stops after updating its counters.
    if (m_framesplit.IsComplete())
        m_parser = m_framesplit.create(0, 0);
}

PlayStream::~PlayStream()
{
    StopFile();
    m_writer.reset();
    if (m_parser)
        m_framesplit.destroy(m_parser);
}

void PlayStream::SetCallbacks(RealDataCallback data, PlayPosCallback position, void *user)
{
    m_dataCallback = data;
    m_positionCallback = position;
    m_user = user;
}

void PlayStream::SetProgressTiming(Clock clock, unsigned long stepMs)
{
    m_clock = clock ? std::move(clock) : Clock(SystemSeconds);
    m_stepMs = stepMs;
}

void PlayStream::ReportPosition(int stream, int position)
{
    if (m_positionCallback)
        m_positionCallback(stream, m_total, position, m_user);
}

void PlayStream::OnData(int stream, const unsigned char *data, int length)
{
    m_stream = stream;
    if (length > 0) {
        const int total = m_total;
        // Summed in 64 bits and capped at the total, so the count can't overflow: 900 received
        // plus 200 of a total of 1000 gives 1000. While the total is 0 it stays 0.
        const int64_t sum = int64_t(m_received) + length;
        m_received = int(std::min<int64_t>(sum, total));
    }
    m_lastDataTime = m_clock();
    // Clearing the flag re-arms the stall report, which goes out once per pause.
    m_stalled = false;
    if (!m_parser || m_framesplit.input(m_parser, data, length) != 0)
        return;
    while (m_dataCallback || m_playCallback || (m_writing && m_writer)) {
        const FramesplitFrame *frame = m_framesplit.next(m_parser);
        if (!frame)
            break;
        unsigned char header[16];
        const int headerLength = MakeFrameHeader(*frame, header);
        if (headerLength == 0)
            continue;
        // Header types are 10 for audio, 1 for a key frame and 3 for other video. The frame's own
        // bytes go as 10 or 3, so a key frame is told by its header.
        const int headerType = frame->kind == FRAMESPLIT_KIND_AUDIO ? 10 : (headerLength == 16 ? 1 : 3);
        const int dataType = frame->kind == FRAMESPLIT_KIND_AUDIO ? 10 : 3;
        if (m_dataCallback) {
            m_dataCallback(stream, headerType, header, headerLength, m_user);
            m_dataCallback(stream, dataType, frame->data, frame->length, m_user);
        }
        if (m_playCallback) {
            m_playCallback(stream, headerType, header, headerLength, m_user);
            m_playCallback(stream, dataType, frame->data, frame->length, m_user);
        }
        if (m_writing && m_writer) {
            const int result = m_writer->WriteFrame(header, headerLength, frame->width, frame->height,
                                                    frame->frameRate, frame);
            if (result == CDecodeConvert::WRITE_DISK_FULL)
                ReportPosition(stream, CDecodeConvert::WRITE_DISK_FULL);
        }
        ReportPosition(stream, m_received);
    }
}

void PlayStream::ReportEnd(int stream)
{
    if (!m_writing)
        return;
    m_received = int(m_total);
    ReportPosition(stream, m_received);
}

bool PlayStream::StartFile(const char *path)
{
    if (!path || m_writing)
        return false;
    // The kind goes by the path as given: ".avi" only in lower case picks the AVI writer.
    const bool avi = std::strstr(path, ".avi") != nullptr;
    // The writer stays local until it has opened, so a failure frees it and leaves the stream as
    // it was.
    std::unique_ptr<CDecodeConvert> writer(MakeDecodeConvert(avi));
    if (!writer || writer->Open(path, false) != 0)
        return false;
    m_writer = std::move(writer);
    m_writing = true;
    RunDownloadProgressThread(true);
    return true;
}

void PlayStream::StopFile()
{
    if (!m_writing || !m_writer)
        return;
    RunDownloadProgressThread(false);
    m_writer->Close();
    m_writing = false;
}

void PlayStream::RunDownloadProgressThread(bool start)
{
    if (start) {
        if (m_thread && m_thread->isRunning())
            return;
        if (!m_thread)
            m_thread.reset(new CMyThread);
        // Set before the start, or the loop could see false and end at once.
        m_run = true;
        m_thread->SetThreadFunc(&PlayStream::DownloadProgressLoop, this);
        m_thread->start(QThread::InheritPriority);
        return;
    }
    m_run = false;
    // The loop looks at m_run once per step, so this can take about m_stepMs, plus any position
    // callback under way.
    if (m_thread)
        m_thread->wait();
}

int PlayStream::DownloadProgressLoop(void *arg)
{
    PlayStream *self = static_cast<PlayStream *>(arg);
    int64_t lastCheck = 0;
    while (self->m_run) {
        const int64_t now = self->m_clock();
        if (lastCheck == 0)
            lastCheck = now;
        if (self->m_lastDataTime == 0)
            self->m_lastDataTime = now;   // a download that never sent counts from the start
        // If data stops as the loop starts at second 100, the default step gives checks at 116 and
        // 132, with gaps of 16 and 32 seconds; only the second passes 30 and reports -1. The
        // exchange keeps later checks silent until OnData clears the flag.
        if (now - lastCheck > STALL_CHECK_SECONDS) {
            if (now - self->m_lastDataTime > STALL_DATA_SECONDS && !self->m_stalled.exchange(true))
                self->ReportPosition(self->m_stream, -1);
            lastCheck = now;
        }
        CMyThread::SleepMs(self->m_stepMs);
    }
    return 0;
}

#ifndef PLAYSTREAM_H
#define PLAYSTREAM_H

// One live stream, playback or download of Maple and Cedar: the SDK's vendor stream goes through a Framesplit parser,
// each whole frame gets the maker's frame header (16 bytes before a key frame, 8 before any other video or audio
// frame) and both reach the data callback; while a download runs they are also written to the file, and a progress
// thread watches for a stall.

#include "decodeconvert.h"
#include "framesplitapi.h"
#include "kovointerface.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CMyThread;

// Header in front of a frame; the length written, 0 for a kind that is skipped.
int MakeFrameHeader(const FramesplitFrame &frame, unsigned char header[16]);
// Key-frame time word: (year - 2000) << 26 | month << 22 | day << 17 | hour << 12 | minute << 6 | second.
uint32_t FrameTimeWord(const FramesplitFrame &frame);

class PlayStream
{
public:
    enum { STALL_CHECK_SECONDS = 15, STALL_DATA_SECONDS = 30 };
    typedef std::function<int64_t()> Clock;   // seconds

    explicit PlayStream(const FramesplitApi &framesplit);
    // Stops the file (joining the progress thread), frees the writer and destroys the parser.
    ~PlayStream();
    PlayStream(const PlayStream &) = delete;
    PlayStream &operator=(const PlayStream &) = delete;

    bool HasParser() const { return m_parser != nullptr; }
    void SetCallbacks(RealDataCallback data, PlayPosCallback position, void *user);
    // A playback's data callback, in place of the live one.
    void SetPlayDataCallback(PlayDataCallback data) { m_playCallback = data; }
    // The SDK has sent the whole recording: a download reports its total.
    void ReportEnd(int stream);
    void SetTotal(int total) { m_total = total; }
    int Received() const { return m_received; }

    // The owner calls it under its stream-table lock.
    void OnData(int stream, const unsigned char *data, int length);

    // Starts writing to path: ".avi" in it picks the AVI writer, else the raw one. False (nothing started) when no
    // writer can be made or it does not open, or a file is being written already.
    bool StartFile(const char *path);
    // Stops the progress thread (waiting for it) and closes the writer.
    void StopFile();
    bool IsWriting() const { return m_writing; }

    // Tests shorten the progress thread's step and give it a clock of their own.
    void SetProgressTiming(Clock clock, unsigned long stepMs);

private:
    void RunDownloadProgressThread(bool start);
    static int DownloadProgressLoop(void *arg);
    void ReportPosition(int stream, int position);

    FramesplitApi m_framesplit;
    void *m_parser = nullptr;
    RealDataCallback m_dataCallback = nullptr;
    PlayDataCallback m_playCallback = nullptr;
    PlayPosCallback m_positionCallback = nullptr;
    void *m_user = nullptr;
    std::atomic<int> m_stream{0};

    bool m_writing = false;
    std::unique_ptr<CDecodeConvert> m_writer;

    std::atomic<bool> m_run{false};
    std::unique_ptr<CMyThread> m_thread;
    Clock m_clock;
    unsigned long m_stepMs = 1000;

    std::atomic<int64_t> m_lastDataTime{0};
    std::atomic<int> m_total{0};
    std::atomic<int> m_received{0};
    std::atomic<bool> m_stalled{false};
};

#endif

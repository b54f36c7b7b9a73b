// One decoding instance of the play library: a live or recorded stream, a talk-audio stream or a file.
// Its worker decodes on a thread of the worker pool and calls the caller's callbacks with no lock of the port held.
#pragma once

#include "playapi.h"
#include "videodecoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct AVPacket;

namespace playlib {

class CStreamDecoder;
class CFileSource;

class CPlayPort : public std::enable_shared_from_this<CPlayPort> {
public:
    enum class Kind { Stream, Audio, File };

    explicit CPlayPort(int port);
    ~CPlayPort();
    CPlayPort(const CPlayPort &) = delete;
    CPlayPort &operator=(const CPlayPort &) = delete;

    bool OpenStream(int bufferSize, int streamMode, PlayApiDecodeCallback callback, void *user);
    bool OpenAudio(int bufferSize);
    bool OpenFile(const std::string &path, PlayApiDecodeCallback callback, void *user);
    Kind GetKind() const { return m_kind; }

    bool Start();
    // Stops the worker; once this returns no callback of this port runs (unless called from that callback, which
    // then finishes first), also when another thread is stopping or closing the port at the same time.
    bool Stop();
    // Stops the port for good: a Start that comes later (from a thread that looked the port up before it was
    // closed) starts nothing.
    void Close();

    bool Input(const uint8_t *data, int length, int dataType);
    bool SetSound(bool on);
    bool SoundOn() const { return m_soundOn; }
    bool SetVolume(int volume);
    int Volume() const { return m_volume; }
    bool SetColor(int brightness, int contrast, int saturation, int hue);
    void GetColor(int *brightness, int *contrast, int *saturation, int *hue) const;
    bool CatchPicture(const std::string &path, int format);
    bool StartRecord(const std::string &path);
    bool StopRecord();
    bool Faster();
    bool Slower();
    bool Pause(bool pause);
    bool StepForward();
    bool StepBack();
    bool SetPosition(float position);
    float Position() const;
    int QueuedBytes() const;
    bool ResetSource();
    bool ResetDecoder();
    bool Refresh();
    bool OsdTime(int out[6]) const;
    bool SetParam(int id, const void *value);
    bool SetFileEndCallback(PlayApiFileEndCallback callback, void *user);
    bool SetErrorCallback(PlayApiDecodeErrorCallback callback, void *user);
    bool SetStreamOpenMode(int mode);

private:
    void StreamLoop(uint64_t gen);
    void FileLoop(uint64_t gen);
    // Paces, honours pause and single steps, and delivers one picture; false when the worker must end.
    bool Deliver(I420Frame &frame, uint64_t gen, double interval, bool paced);
    // A copy of the last picture delivered (invalid when there is none).
    I420Frame LastFrame() const;
    void ReportErrors(int errors);
    void RecordPacket(const AVPacket *pkt);
    void WorkerEnded(uint64_t gen);
    bool WaitForEarlierWorkers(uint64_t gen);
    bool Running(uint64_t gen) const { return m_gen == gen && m_started; }
    double SpeedFactor() const;

    const int m_port;
    Kind m_kind = Kind::Stream;
    int m_streamMode = PLAYAPI_STREAM_LIVE;

    mutable std::mutex m_mutex;              // guards everything below unless noted
    std::condition_variable m_wake;
    // Each block carries zeroed padding after its bytes, as the stream parser reads a little beyond the end.
    struct Block {
        std::vector<uint8_t> bytes;
        size_t size = 0;
        bool whole = false;  // one whole access unit: a device's frame (data types 1 and 2)
    };
    std::deque<Block> m_queue;
    // Buffers of blocks already decoded, taken by the next blocks so that a stream's blocks are not each allocated
    // and cleared anew.
    std::vector<std::vector<uint8_t>> m_spareBlocks;
    size_t m_queueBytes = 0;
    size_t m_queueLimit = 0;
    bool m_started = false;
    bool m_closed = false;
    bool m_recordWaitsForKey = false;        // a file port's recording starts at a key picture
    uint64_t m_gen = 0;                      // raised by every stop, so an old worker sees it must end
    std::set<uint64_t> m_liveWorkers;        // generations of the worker threads that have not ended yet
    std::condition_variable m_workerEnded;
    bool m_paused = false;
    int m_stepRequests = 0;
    bool m_stepBack = false;
    int m_speedLog2 = 0;                     // speed = 2^m_speedLog2, -4..4
    bool m_resetRequest = false;
    bool m_refreshRequest = false;
    double m_seekRequest = -1.0;
    bool m_ended = false;
    double m_position = 0.0;
    int64_t m_osdTime = 0;                   // seconds since 1970 of the last picture, 0 unknown
    std::chrono::steady_clock::time_point m_due{};

    PlayApiDecodeCallback m_decodeCb = nullptr;
    void *m_decodeUser = nullptr;
    PlayApiFileEndCallback m_fileEndCb = nullptr;
    void *m_fileEndUser = nullptr;
    PlayApiDecodeErrorCallback m_errorCb = nullptr;
    void *m_errorUser = nullptr;

    FILE *m_record = nullptr;

    std::atomic<bool> m_soundOn{false};
    std::atomic<int> m_volume{0xFFFF};
    int m_color[4] = {64, 64, 64, 64};
    int m_displayMode = 0;

    // Owned by whichever worker runs: one at a time, a new one starting only once every earlier one has ended
    // (WaitForEarlierWorkers), so that no lock is held while a worker calls out.
    std::unique_ptr<CStreamDecoder> m_streamDecoder;
    std::unique_ptr<CFileSource> m_file;
    std::unique_ptr<CVideoDecoder> m_fileDecoder;
    int64_t m_lastPts = 0;
    // Pictures of a file counted from its start, and where its key pictures begin, so that a step back also works in
    // raw streams that have no time index. The count is lost by a jump to a position and found again at the next
    // key picture already seen.
    std::map<int64_t, int64_t> m_keyByIndex;  // picture number -> byte offset
    std::map<int64_t, int64_t> m_keyByOffset; // byte offset -> picture number
    int64_t m_packetIndex = 0;                // number of the next packet read, -1 unknown
    int64_t m_nextPicture = 0;                // number of the next picture out of the decoder, -1 unknown
    int64_t m_lastPicture = -1;               // number of the picture shown last, -1 unknown

    mutable std::mutex m_frameMutex;         // guards m_lastFrame
    I420Frame m_lastFrame;
};

}  // namespace playlib

#ifndef PLAYBACKSESSION_H
#define PLAYBACKSESSION_H

#include "core/mythread.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class IPlaybackListener;
class CNetSdkInterface;
class CDecodeChannel;
struct Series_Play_Info_t;
struct TimePlaybackInfo;

// One remote playback or download of recordings from one device channel. It starts the adapter's playback or
// download, feeds playback data into decode channel 64 + pane, and watches progress on a thread of its own:
// position reports and the decoder's recording time become progress values for the listener, and a download that
// receives nothing for 30 s is declared finished (above 90 %) or failed.
//
// Threads: the owner (start, stop, pause, seek, speed), the progress thread and the adapter's callback threads.
// Fields the callbacks and the loop share are atomics; Stop ends the progress thread before stopping the adapter.
class CPlaybackSession
{
public:
    enum Kind { PlayFile = 0, PlayTime = 1, DownloadFile = 2, DownloadTime = 3 };
    enum Event { EventProgress = 3, EventFailed = 7 };
    enum { FinishedValue = 10000, MaxLocalPath = 255 };

    // Seconds since 1970; tests replace it.
    typedef std::function<qint64()> Clock;
    // Opens a picture with the desktop's viewer; tests replace it.
    typedef std::function<void(const QString &path)> PictureViewer;
    static void SetPictureViewer(PictureViewer viewer);
    // Shows a picture file with the viewer set, else the desktop's.
    static void ViewPicture(const QString &path);

    explicit CPlaybackSession(IPlaybackListener *listener, Clock clock = Clock());
    ~CPlaybackSession();
    CPlaybackSession(const CPlaybackSession &) = delete;
    CPlaybackSession &operator=(const CPlaybackSession &) = delete;

    void SetFilePath(const char *path);
    void SetPictureDownload(bool on) { m_pictureDownload = on; }
    // Adapter handle on success, 0 on failure, -1 when the device is unknown.
    int StartByFile(bool download, const Series_Play_Info_t *record, bool byTimeSpan, unsigned position);
    int StartByTime(bool download, const TimePlaybackInfo *record);
    bool RestartByFile(unsigned position, const Series_Play_Info_t *record, bool allowed);
    bool RestartByTime(const TimePlaybackInfo *record, bool allowed);
    bool Pause();
    bool Control(int side, int level);
    bool Stop();
    bool ChangeDisplay(int mode, const char *block, void *targetA, void *targetB);

    // Adapter callbacks.
    static void PlayPosCallback(int handle, int total, int position, void *session);
    static int PlayDataCallback(int handle, int dataType, unsigned char *data, int length, void *session);
    void HandlePlayPos(int total, int position);
    int HandlePlayData(int dataType, const char *data, int length);

    bool IsRunning() const { return m_handle.load() != 0; }
    // Data and position reports taken so far; lets a caller see the stream has gone quiet.
    quint64 ReportsTaken() const { return m_reports.load(); }
    int Handle() const { return m_handle.load(); }
    int Kind() const { return m_kind.load(); }
    int Key() const { return m_key.load(); }
    int DeviceId() const { return m_deviceId; }
    int Channel() const { return m_channel; }
    int Pane() const { return m_pane.load(); }
    bool IsPaused() const { return m_paused.load(); }
    bool IsDownload() const { return m_download.load(); }

private:
    void Reset();
    // The common first steps of a start: -1 unknown device, 0 no adapter, 1 go on with *login and *sdk.
    int Begin(bool download, int kind, int deviceId, int channel, int key, int *login, CNetSdkInterface **sdk);
    CNetSdkInterface *Adapter() const;
    CDecodeChannel *DecodeChannel() const;
    bool OpenDecodeChannel(int pane, void *widget, void *window, int fac);
    void CloseDecodeChannel(int pane);
    void StartProgressThread();
    void StopProgressThread();
    static int ProgressThreadProc(void *session);
    void ProgressLoop();
    // The progress value of a playback by file (per-mille) or by time (the decoder's time),
    // from the decoder time t; the end is given once.
    bool QueryProgress(int *value);
    bool FileProgress(qint64 t, qint64 start, qint64 end, bool idleEnd, int *value);
    bool TimeProgress(qint64 t, qint64 end, bool idleEnd, int *value);
    bool GetOsdTime(qint64 *seconds);
    qint64 Now() const;

    IPlaybackListener *m_listener;
    Clock m_clock;
    std::atomic<int> m_kind{0};
    std::atomic<int> m_key{0};
    std::atomic<int> m_handle{0};
    std::atomic<bool> m_download{false};
    int m_deviceId = 0;
    int m_channel = 0;
    std::atomic<int> m_pane{-1};
    std::atomic<bool> m_paused{false};
    QByteArray m_localPath;
    std::atomic<int> m_total{0};
    std::atomic<int> m_position{0};
    int m_fac = 2;
    bool m_byTimeSpan = false;
    std::atomic<int> m_lastProgress{0};
    std::atomic<qint64> m_lastReport{0};
    std::atomic<qint64> m_startTime{0};
    std::atomic<qint64> m_endTime{0};
    std::atomic<qint64> m_lastData{0};
    std::atomic<quint64> m_reports{0};
    std::atomic<bool> m_endReported{false};
    std::atomic<bool> m_stallReported{false};
    bool m_pictureDownload = false;

    CMyThread m_thread;
    std::mutex m_threadMutex;
    std::condition_variable m_threadCond;
    bool m_stopThread = false;
};

#endif

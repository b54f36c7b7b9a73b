#ifndef PLAYBACKHANDLE_H
#define PLAYBACKHANDLE_H

#include "hub/mdlmessage.h"
#include "playback/playbackrecords.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <functional>

class CPlayBackDlg;
class CPlayWndInfo;
class CDecodeChannel;

// The user-interface controller of the playback window: remote playback goes as requests 402-407 to the
// playback module (the details filed in the playback-session registry under a key), local recording files play
// directly on decode channels 64 + pane. It keeps the four playback pane records and the registry entries of
// each session in step, paints the 24-hour time bar of a time playback and handles the answers to 403 and 404.
//
// Called on the GUI thread and on the result loop (OnResponse, OnNotification). The play library's file-end
// callback only queues OnFileEnd to the controller's (GUI) thread.
class CPlaybackHandle : public QObject
{
    Q_OBJECT
public:
    typedef std::function<void(const MdlMessage &record)> Poster;

    static CPlaybackHandle *GetInstance();
    static void ReleaseInstance();
    // Where requests go: the command path unless a test sets its own.
    void SetPoster(Poster poster) { m_poster = std::move(poster); }
    void SetPlaybackDlg(CPlayBackDlg *dlg) { m_dlg = dlg; }
    bool IsSynchronised() const { return m_synchronised; }
    int TimeSessionCount() const { return m_timeSessions.load(); }

    void QueryRecordFiles(int searchKey);
    bool PlayRecordFile(Series_Play_Info_t *request);
    bool PlayNextFile(int key, bool stopOnly, int fileIndex, int nextKey, bool keepStopped);
    bool DownloadRecordFile(Series_Play_Info_t *request, const char *targetPath);
    bool StopDownload(int key);
    bool PlayByTime(TimePlaybackInfo *request, bool flag = false);
    void PlayByTimeList(QList<TimePlaybackInfo> requests);
    bool DownloadPicture(TimePlaybackInfo *request, const char *targetPath);
    bool StopPlayback(int key, int nextKey, bool keepStopped);
    bool StopPictureDownload(int key);
    void ClosePane(int pane);
    void CloseAll();
    bool PlayLocalFile(Series_Play_Info_t request);
    void SeekPane(int pane, int position);
    bool SeekByTime(const TimePlaybackInfo &given);
    void PausePane(int pane);
    bool PlayFaster(int pane);
    bool PlaySlower(int pane);
    bool SetSound(int pane, bool on);
    void SetVolume(int pane, int level);
    int GetVolume(int pane);
    bool CapturePicture(int pane, const char *path, int type);
    bool SetLocalRecord(int pane, const char *path, int type, bool on);
    int OnResponse(const MdlMessage &request, const MdlMessage &response);
    int OnNotification(const MdlMessage &record);
    static void FileEndCallback(int port, void *user);

    // The 86,400 cells of one day's bar: grey, then every row's span of the searched day in the colour of its
    // record type (later rows over earlier ones, the last second of a span unpainted).
    static void FillTimeBar(quint32 *bar, const RecordRow *rows, int count, quint32 dayStart);
    static quint32 RecordTypeColor(int type);

signals:
    void sig_activeWnd(int pane);

public slots:
    void OnFileEnd(int port);

private:
    CPlaybackHandle() = default;
    void Post(const MdlMessage &record);
    void PostDownloadStart(int key, int kind, const char *targetPath);
    static MdlMessage NewRequest(int code, int key, int kind);
    static int LinkedNo(CPlayWndInfo *pane);
    static void ResetWithLinked(CPlayWndInfo *pane);
    static CDecodeChannel *Channel(int pane);
    static int PrimaryNo(CPlayWndInfo *pane);
    void EmitActive(int pane);
    void OnStartResult(const MdlMessage &request, const MdlMessage &response);
    void OnStopResult(const MdlMessage &request);
    bool ChangeSpeed(int pane, bool faster);

    Poster m_poster;
    CPlayBackDlg *m_dlg = nullptr;
    std::atomic<int> m_timeSessions{0};
    bool m_synchronised = false;
};

#endif

#ifndef PLAYWNDINFO_H
#define PLAYWNDINFO_H

#include <QMetaType>
#include <QString>
#include <QtGlobal>

class QWidget;

// The record of one video pane: which device, channel and stream it shows
// and the state that the live-view, playback and alarm-video code keeps for
// it. The application context owns 77 of them for the life of the process
// (64 live, 9 alarm-video, 4 playback), each numbered from 0 within its group.
//
// The record has no lock of its own (see CAppContext::PaneMutex).
//
// Field names used by the different parts of the program for the same slot:
//   state        - "mode", "video state", "open kind", OpenFlag
//   streamType   - "stream kind", RealPlayType
//   deviceId     - DevID;  channel - ChannelNo;  speed - PlaySpeed
//   openedAt     - OpenTime;  toolFlag - "audio available", AudioEnabled
//   soundFlag    - "sound playing";  waiting - HoldPosition
//   isPrimary    - LinkOwner;  owner - PaneWidget;  nativeWindow - PaneWindow
class CPlayWndInfo
{
public:
    enum : int {
        TimeBarCells = 86400,                           // one cell per second of the day
        TimeBarBytes = TimeBarCells * int(sizeof(quint32)), // 345600
        RequestAreaBytes = 260,
        NormalSpeed = 1024
    };

    explicit CPlayWndInfo(int wndNo);
    ~CPlayWndInfo();
    CPlayWndInfo(const CPlayWndInfo &) = delete;
    CPlayWndInfo &operator=(const CPlayWndInfo &) = delete;

    // Attaches the pane widget and its native window handle.
    void SetOwner(QWidget *paneWidget, quintptr nativeWindow);
    // The translated name of the pane's device, or its address when the
    // name is empty; false (out untouched) when the device is unknown.
    bool GetDeviceName(QString *out) const;
    // Copies every state field and the title; pane number, owner, window
    // handle, decode port, linked pair, request area and time bar stay.
    void CopyState(const CPlayWndInfo &other);
    bool IsSameStream(const CPlayWndInfo &other) const;
    bool IsChannel(int deviceId, int channel) const;
    // Copies TimeBarCells cells into the pane's time bar, allocating it on first use.
    void SetFrameBuffer(const void *cells);
    // Back to the empty pane: state fields to their reset values (speed
    // 1024, decode port -1, the rest 0), time bar freed,
    // title cleared.
    void ResetPane();

    // Owner (kept by ResetPane and CopyState)
    QWidget *owner = nullptr;   // the pane's picture widget
    const int wndNo;            // 0-63, 0-8 or 0-3
    quintptr nativeWindow = 0;  // the pane's native window handle (WId)

    // State (reset; copied unless marked)
    qint32 playState = 0;   // 0 nothing open, 1 video open / playing, 2 playback paused
    qint32 state = 0;       // 0 empty, 1 live video, 2 playback of a device recording, 3 local file
    qint32 DisplayKind = 0; // 1 live pane, 2 alarm pane, 3 other use; carried by the close request
    qint32 streamType = 0;  // 1 main, 2 sub stream; compared by IsSameStream
    quint8 reconnecting = 0; // the pane waits for its device to reconnect
    qint32 sessionKind = 0; // playback: 0 by file, 1 by time
    qint32 deviceId = 0;    // 0 when the pane is empty
    qint32 channel = 0;     // 0-based
    qint32 speed = NormalSpeed; // playback speed state, 128..8192, 1024 normal
    qint32 fileFlags = 0;   // playback: flags byte of the current record-file row
    qint32 stayTime = 0;    // alarm pane: seconds it stays open
    qint32 reserved = 0;
    qint32 fileSize = 0;    // playback: size of the current record-file row
    qint32 sessionKey = 0;  // playback: key of the pane's session
    qint32 startTime = 0;   // playback: start of the current file or span (seconds since 1970)
    qint32 endTime = 0;
    qint32 curTime = 0;
    quint8 byTime = 0;      // playback by time span
    quint8 answered = 0;    // the open/start request has been answered
    quint8 recording = 0;   // local recording on
    quint8 soundOn = 0;     // not copied
    quint8 toolFlag = 0;    // the channel has audio (enables the audio button)
    quint8 soundFlag = 0;   // the sound was just switched on by the live display
    qint32 decodePort = -1; // decode channel, -1 for none; not copied
    quint8 waiting = 0;     // not copied: a start or seek is not yet confirmed
    qint32 openedAt = 0;    // seconds since 1970 at which the video opened
    qint32 mouseMode = 0;   // 0 none, 1 PTZ by mouse, 2 region enlarge

    // Linked pair (reset; not copied)
    CPlayWndInfo *LinkedPane = nullptr;
    quint8 isPrimary = 0;   // this pane of the pair holds the stream

    // Kept by ResetPane; not copied. Its first 4 bytes hold a value of the
    // pane's last open request.
    char requestArea[RequestAreaBytes];

    // The playback time bar (TimeBarCells colour cells), null until first
    // use; owned by the record and freed by ResetPane.
    quint32 *timeBar = nullptr;
    QString title;
};

Q_DECLARE_METATYPE(CPlayWndInfo *)

#endif

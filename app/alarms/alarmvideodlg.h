#ifndef ALARMVIDEODLG_H
#define ALARMVIDEODLG_H

#include "core/appcontext.h"
#include "hub/mdlmessage.h"
#include "widgets/titledialog.h"

#include <panegridtypes.h>

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <mutex>

class AlarmTypeLink;
struct AlarmLinkPolicy;
class CPaneGrid;
class CPlayWndInfo;
class QTimer;

// The alarm video window: the cameras of an alarm's linkage open in its nine alarm panes for their stay times,
// move to their presets, go onto decoder outputs and are snapped, and the alarm sound plays.
//
// The linkage and the parked opens arrive on the result loop; the close timer, the stop button and the
// destructor run on the GUI thread. Every check-and-update of an alarm pane record holds the context's
// PaneMutex, which the device controller's open-result handler holds too. Widgets are reached on the GUI
// thread only, through queued signals.
class CAlarmVideoDlg : public CTitleDialog
{
    Q_OBJECT
public:
    using Poster = std::function<void(const MdlMessage &)>;
    using SoundPlayer = std::function<void(const QString &path)>;
    using Clock = std::function<qint64()>;

    // One OpenLinkChannel call, as it came in.
    struct LinkChannel
    {
        long deviceId = 0;
        int channel = 0;
        int streamType = 0; // the stay time, in the slot a parked open carries it
        int pane = 0;
        bool flag = false;  // capture
        QString title;
        int extra = 0;      // the play reason
    };

    explicit CAlarmVideoDlg(QWidget *parent = nullptr);
    ~CAlarmVideoDlg() override;

    // Carries out one linkage; the job id and the channel are not used. 0, or -1 when the linkage is null or the
    // source device unknown. The caller keeps the linkage.
    int OpenAlarmLinkVideo(int jobId, long deviceId, int channel, int alarmType, AlarmTypeLink *link);
    // The device controller's form: the job keeps its linkage copy.
    int OpenAlarmLinkVideo(AlarmLinkJob job);
    // Opens one camera in one alarm pane, or parks the open behind a login of the device. Always 0.
    int OpenLinkChannel(long deviceId, int channel, int stayTime, int pane, bool capture, const QString &text,
                        int reason);
    // Closes what the alarm pane shows (nothing when it is free). Always 0.
    int CloseAlarmLinkVideoInside(int pane);
    void OpenPolicyChannel(const AlarmLinkPolicy &policy, int pane, bool capture, const QString &text,
                           int alarmType);
    void SnapPolicyChannel(const AlarmLinkPolicy &policy, int alarmType);
    // Stops the close timer when it runs (destructor, shut-down).
    void StopCloseTimer();

    CPaneGrid *AlarmGrid() const { return m_alarmGrid; }
    // The title and message the pane was last given (GUI thread).
    QString PaneMessage(int pane) const { return m_messages.value(pane); }
    QString PaneTitle(int pane) const { return m_titles.value(pane); }
    // The linkage jobs whose cameras the alarm panes show now, each once, by pane: a job (and its copy of the
    // rules) is kept only while a pane shows a camera of it.
    QList<AlarmLinkJob> LinkJobs() const;
    // The open each alarm pane holds now, by pane: shown, or waiting for its device's login.
    QList<LinkChannel> LinkChannels() const;

    // Seams. The poster defaults to the command path, the player to QSound::play, the clock to the system
    // time in seconds, the recycler to the record index's space recycling (CRecordIndexDB::StartRecycle, which
    // gets the recycler's two arguments).
    static void SetPoster(Poster poster);
    static void SetSoundPlayer(SoundPlayer player);
    static void SetRecycler(std::function<void(bool which, bool wait)> recycler);
    // The one clock of the alarm panes' open times: the open-result handler stamps them with it and the close
    // timer measures the stay time on it.
    static void SetClock(Clock clock);
    static qint64 Now();
    // The file the alarm sound is played from.
    static QString AlarmSoundPath();

public slots:
    void slot_timerOut();
    void slot_setActiveWnd(int pane);
    // Window kind 1 addresses the alarm panes; other kinds belong to the live panes.
    void slot_resetWnd(int pane);
    void slot_SetMessage(int pane, int kind, const QString &text);
    void slot_SetWindTitle(int pane, int kind, const QString &text);
    void slot_OnWndBtnClicked(int pane, Btn_type_EX button);
    void slot_playSound(int alarmType);
    void onLinkWallResponse(bool ok);

signals:
    void sig_playSound(int alarmType);
    void sig_setWndTitle(int pane, const QString &title);
    void sig_linkJob(int jobId);

private:
    // What one alarm pane holds for the camera it shows or waits for.
    struct PaneHold
    {
        int deviceId = 0;            // the camera held
        int channelNo = 0;
        AlarmLinkJob job;            // the job whose policy shows the camera; empty when none
        LinkChannel channel;
        bool hasChannel = false;
        bool shown = false;          // the pane record was marked open for this camera
    };

    void Post(const MdlMessage &record);
    // Keeps the job with every pane that shows one of its policies' cameras.
    void HoldJob(const AlarmLinkJob &job);
    void HoldChannel(const LinkChannel &call, bool shown);
    // Lets go of one pane's hold, or of every hold whose pane no longer shows its camera (a close by stay time,
    // the stop button, a failed open or a lost device).
    void DropHold(int pane);
    void DropFinishedHolds();

    CPaneGrid *m_alarmGrid = nullptr;
    QTimer *m_closeTimer = nullptr;
    mutable std::mutex m_callMutex;
    PaneHold m_holds[CAppContext::AlarmPaneCount];
    QMap<int, QString> m_messages;
    QMap<int, QString> m_titles;
};

#endif

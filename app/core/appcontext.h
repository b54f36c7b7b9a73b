#ifndef APPCONTEXT_H
#define APPCONTEXT_H

#include "sequencecounter.h"
#include "skinfile.h"

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QMargins>
#include <QQueue>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "hub/mdlmessage.h"

class CLogicMdl;
class CPlayWndInfo;
class AlarmTypeLink;
class QWidget;

// Hand-over of one alarm linkage from the alarm controller to the
// alarm-video side. The linkage copy is shared-owned: the job holds it until
// it is taken, then the taker does; whoever drops the last reference frees it.
struct AlarmLinkJob
{
    qint32 jobId = 0;
    qint32 deviceId = 0;
    qint32 channel = 0;
    qint32 alarmType = 0;
    std::shared_ptr<AlarmTypeLink> link;
};

// The alarm flag of an operation notice that tells a success (a device logged in): not shown as a fault.
constexpr quint8 kSuccessNotice = 2;

// One alarm-list or log-list entry of the context's pool (24 bytes).
struct AlarmPoolRecord
{
    qint32 id;
    qint32 deviceId;
    quint8 channel;
    quint8 alarmType; // 0 input, 1 motion, 2 blind, 3 loss, 4 disk full, 5 disk error, 6 sound, 7 disconnect; 10 operation notice
    quint8 alarmFlag; // 1 for an alarm entry, kSuccessNotice for an operation notice that tells a success
    quint8 handled;   // 1 once handled or given back
    qint64 time;      // seconds since 1970
};
static_assert(sizeof(AlarmPoolRecord) == 24, "alarm pool record is 24 bytes");

// Run state shared by the main window, the backup client and the tour runner.
struct AppRunState
{
    std::atomic<int> monitorPlanRunning{0}; // 1 while a monitor plan (tour) runs
    QByteArray monitorTaskName;             // the running tour's name, empty when none (GUI thread)
    std::atomic<int> backupState{0};        // 0 not started, 2 running, 3 paused
    std::atomic<bool> closePending{false};  // a close waits for the backup program to quit
    std::atomic<bool> closeLogout{false};   // that close is a logout
};

// What StyleButton gives a picture button, for callers that dress other kinds of widget.
struct ButtonDress
{
    QStringList pictures;   // 4 (normal, hover, click, disable) or 8 (then the checked four)
    QStringList fontColors; // 4 style texts, empty when the section has no FontNormal
    QSize size;             // fixed size, invalid when the section gives none
};

// The process-wide application context: the command-record tables between
// the pages, the result loop and the hub; the 77 pane records; the alarm
// link jobs and the alarm-record pool; the hub itself; the run state; and
// the skin values and readers.
//
// Created on first use on the GUI thread (before any worker thread uses it)
// and released once by the main window's shut-down.
class CAppContext
{
public:
    enum : int {
        LivePaneCount = 64,
        AlarmPaneCount = 9,
        PlaybackPaneCount = 4,
        IconKinds = 6,
        IconStates = 4
    };

    static CAppContext *GetInstance();
    static void ReleaseInstance();
    // The context when one exists, never creating it: posters that may run
    // after shut-down released it.
    static CAppContext *PeekInstance() { return s_instance; }

    // The program folder the skin and settings folders are found from
    // ("../Resources", "../User"); the application folder unless set.
    // Set it before the first GetInstance.
    static void SetProgramFolder(const QString &folder);
    static QString ProgramFolder();

    // Command tables (the 572-byte user-interface part of a record).
    int PushUiMessage(const MdlMessage &record);
    int PushUiMessage(const MdlMessage *record) { return PushUiMessage(*record); }
    int PopUiMessage(MdlMessage *out);
    // Waits until the inbox holds a record or ms milliseconds have passed;
    // true when it holds one. Lets the result loop sleep without polling.
    bool WaitUiMessage(unsigned long ms);
    int TakeUiMessage(quint32 id, MdlMessage *out);
    void AddPending(MdlMessage *record);
    int TakePending(quint32 seqId, MdlMessage *out);
    quint32 NewSequenceId();
    int PendingCount() const;
    int UiMessageCount() const;

    // Alarm-link jobs.
    int PutAlarmLinkJob(AlarmLinkJob *job);
    int TakeAlarmLinkJob(quint32 jobId, AlarmLinkJob *out);
    void ClearAlarmLinkJobs();

    // The command hub, created on first use (which starts its threads).
    CLogicMdl *GetLogicMdl();
    void ReleaseLogicMdl();
    bool HasLogicMdl() const;

    // Pane records.
    CPlayWndInfo *GetLivePane(int index) const;     // 0-63; null outside
    CPlayWndInfo *GetAlarmPane(int index) const;    // 0-8; null outside
    CPlayWndInfo *GetPlaybackPane(int index) const; // 0-3; null outside
    void SetLivePaneWindow(QWidget *pane, quintptr nativeWindow, int index);
    void SetAlarmPaneWindow(QWidget *pane, quintptr nativeWindow, int index);
    void SetPlaybackPaneWindow(QWidget *pane, quintptr nativeWindow, int index);
    CPlayWndInfo *FindLivePane(int deviceId, int channel) const;
    CPlayWndInfo *FindPlaybackPane(int deviceId, int channel) const;
    // Pane records have no lock of their own; code that changes several
    // fields of a record from the result loop while the GUI thread may read
    // it holds this lock around the change.
    std::recursive_mutex *PaneMutex() { return &m_paneMutex; }

    // Alarm-record pool (guarded by its own lock; records are never deleted
    // while the context lives).
    AlarmPoolRecord *NewAlarmRecord();
    AlarmPoolRecord *GetAlarmRecord(int id) const;
    bool FreeAlarmRecord(int id);
    // A copy of the record in use under that id, taken under the pool's
    // lock; false (out untouched) when no record has it. Readers on other
    // threads than the record's writer use this, never the pointer.
    bool CopyAlarmRecord(int id, AlarmPoolRecord *out) const;
    // The handled flag under the pool's lock: 1 handled, 0 not, -1 no record.
    int AlarmRecordHandled(int id) const;
    // Marks the record handled; false when no record has that id.
    bool SetAlarmRecordHandled(int id);

    // Skin readers (files below ../Resources, parsed once and kept).
    int GetOemType() const { return m_oemType; }
    QIcon Icon(int kind, int state) const;
    QString IconFile(const QString &key, const QString &group = QStringLiteral("MainWnd"));
    QString SkinValue(const QString &key, const QString &file = QStringLiteral("OEMStyle.conf"));
    ButtonDress DressForButton(const QString &section, bool checkable,
                               const QString &file = QStringLiteral("PicSetting.Conf"));
    // Dresses a picture button (CPictureButton or anything with its
    // setPictures/setFontColors/isCheckable and QWidget's size setters).
    template <typename Button>
    void StyleButton(Button *button, const QString &section,
                     const QString &file = QStringLiteral("PicSetting.Conf"))
    {
        if (!button)
            return;
        const ButtonDress dress = DressForButton(section, button->isCheckable(), file);
        button->setPictures(dress.pictures);
        if (!dress.fontColors.isEmpty())
            button->setFontColors(dress.fontColors);
        if (dress.size.isValid()) {
            button->setMinimumSize(dress.size);
            button->setMaximumSize(dress.size);
        }
    }
    QString ButtonStyleSheet(const QString &section, int *width, int *height, bool useCheck,
                             bool border, const QString &file = QStringLiteral("PicSetting.Conf"));
    QString ToolBoxItemStyleSheet(const QString &section, int *fontStart, QColor *normalColor,
                                  QColor *checkedColor, const QString &file = QStringLiteral("PicSetting.Conf"));
    void GetButtonPictures(const QString &section, QString *normal, QString *hover, QString *checked,
                           QString *disable, const QString &file = QStringLiteral("PicSetting.Conf"));
    void GetMainMargins(int *left, int *top, int *right, int *bottom) const;
    void GetMainSpace(int *space) const;
    void GetMainSpace(int &space) const { space = m_space; }
    QString GetSideBorderStyle(int kind) const;
    // Re-reads section MAININTERFACR_SEG of OEMStyle.conf.
    void LoadMainLayout();

    // --- Run state (plain members; atomic where threads meet) ---
    AppRunState m_runState;
    std::atomic<int> m_talkDeviceId{0};     // device with open voice talk, 0 none
    std::atomic<int> m_activeLivePane{0};
    std::atomic<int> m_livePaneCount{0};    // live panes in the current layout
    std::atomic<int> m_activePlaybackPane{0};
    std::atomic<int> m_ptzSpeed{8};
    std::atomic<int> m_ptzPreset{0};
    std::atomic<int> m_ptzCruise{0};

    // --- Skin values, read once at construction ---
    QString m_buttonsFolder;   // absolute, empty when missing
    QString m_iconsFolder;
    QString m_resourcesFolder;
    int m_oemType = 0;         // 1 OEM_Brelin, 2 OEM_Tavor, else 0
    // FONT
    QColor m_mainColor{10, 10, 10};
    QString m_mainColorStyle;
    QColor m_sideItemColor{10, 10, 10};
    QColor m_sideItemSelColor{10, 10, 10};
    QColor m_subSideItemColor{10, 10, 10};
    QColor m_subSideItemSelColor{10, 10, 10};
    // BOLDER
    QColor m_borderColor{10, 10, 10};
    QString m_borderColorStyle;
    int m_sideWidth = 0;
    QString m_sideBorderStyle;
    int m_subSideItemBorder = 0;
    QString m_subSideBorderStyle;
    // MAININTERFACR_SEG
    int m_marginLeft = 0, m_marginTop = 0, m_marginRight = 0, m_marginBottom = 0;
    int m_space = 0;
    int m_leftRight = 0;
    int m_mainSideWidth = 0;
    QMargins m_mainSideContentMargin;
    int m_playbackSideWidth = 0;
    QMargins m_playbackSideContentMargin;
    // PTZ_DIRECTION
    int m_ptzDiscWidth = 127, m_ptzDiscHeight = 127;
    int m_ptzOutRadius = 0, m_ptzInRadius = 0;
    // SYS_BUTTON
    int m_sysButtonWidth = 0, m_sysButtonHeight = 0;
    int m_sysSingleWidth = 0, m_sysSingleHeight = 0;
    int m_sysButtonSpace = 0;

private:
    CAppContext();
    ~CAppContext();
    CAppContext(const CAppContext &) = delete;
    CAppContext &operator=(const CAppContext &) = delete;

    void LoadSkin();
    void LoadTreeIcons();
    void LoadFont();
    void LoadBorder();
    void LoadPtzDirection();
    void LoadSysButton();
    std::shared_ptr<const CSkinFile> ButtonsFile(const QString &file);
    QString ButtonPicture(const CSkinFile &ini, const QString &section, const QString &key) const;

    static CAppContext *s_instance;

    // Inbox
    QMap<quint32, MdlMessage> m_inbox;
    mutable std::mutex m_inboxMutex;
    std::condition_variable m_inboxCond;
    SequenceCounter m_inboxCounter;
    // Pending requests
    QMap<quint32, MdlMessage> m_pending;
    mutable std::mutex m_pendingMutex;
    SequenceCounter m_sequence;
    // Hub
    CLogicMdl *m_logicMdl = nullptr;
    mutable std::mutex m_hubMutex;
    // Panes: 64 live, 9 alarm, 4 playback
    CPlayWndInfo *m_livePanes[LivePaneCount] = {};
    CPlayWndInfo *m_alarmPanes[AlarmPaneCount] = {};
    CPlayWndInfo *m_playbackPanes[PlaybackPaneCount] = {};
    std::recursive_mutex m_paneMutex;
    // Alarm-link jobs
    QMap<quint32, AlarmLinkJob> m_jobs;
    std::mutex m_jobMutex;
    SequenceCounter m_jobCounter;
    // Alarm-record pool
    QMap<int, AlarmPoolRecord *> m_poolInUse;
    QQueue<AlarmPoolRecord *> m_poolFree;
    QList<AlarmPoolRecord *> m_poolAll;
    mutable std::mutex m_poolMutex;
    SequenceCounter m_poolCounter;
    // Skin
    CSkinCache m_skin;
    QList<QIcon> m_treeIcons;
    int m_iconIndex[IconKinds][IconStates];
};

#endif

#ifndef MAINWIDGET_H
#define MAINWIDGET_H

#include "hub/resultdispatch.h"
#include "mainwidgetpreview.h"
#include "mythread.h"
#include <panegridtypes.h>
#include "settings/client.h"
#include "translationbase.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include <QDate>
#include <QDateTime>
#include <QRect>
#include <QStringList>

class CAlarmNoticeBar;
class CAlarmVideoDlg;
class CDisplayWidget;
class CRTMonitorOption;
class CAlarmNoticeWidget;
class CBusManagePage;
class CDeviceManagePage;
class CSubRemoteCfg;
struct DEVICE_INFO;
struct DeviceListTaken;
struct GroupEntry;
class CEMapDlg;
class CPersonnelManagePage;
class CPictureButton;
class CPlayBackDlg;
class CResultLoop;
class CSystemManagePage;
class CTopMoveWiget;
class Loadmeter;
class CMyToolButton;
class QAction;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

// The program's one main window: a frameless window with its own top bar,
// a row of tab buttons that switch the pages, a side area and a centre area
// that hold them and a status strip with the rolling alarm notice. It owns
// the command path of the user interface: PostCommand sends records to the
// hub, the hub's answers come back through OnHubMessage into the context's
// inbox, and the result loop hands each one to its handler by the dispatch
// table. Log-out ends the event loop with exit code 773, after which the
// program starts a fresh copy.
class CMainWidget : public CTranslationBase
{
    Q_OBJECT
public:
    enum { LogoutExitCode = 773, DecodeChannelCount = 80 };
    // The pages of slot_ChangePage.
    enum Page { PageMonitor = 0, PagePlayback, PageUsers, PageDevices, PageBusiness, PageSystem };

    explicit CMainWidget(CLanguageManage *language);
    ~CMainWidget() override;

    // ---- Command path (any thread unless said) ----
    // Files a request under a new sequence id, written into the caller's
    // record, and hands a copy to the hub. Other kinds go unfiled with their
    // own id. Returns 0.
    static int PostCommand(MdlMessage &record);
    static int PostCommand(const MdlMessage &record);
    // The hub's callback: copies the record into the inbox.
    static int OnHubMessage(MdlMessage *record, void *userData);
    // Routes one record taken from the inbox (the result loop's thread).
    int DispatchResult(const MdlMessage *request, const MdlMessage &record);
    // Sets the loop's stop flag and waits for it; the record in hand is
    // dispatched completely, the ones behind it stay in the inbox.
    void StopResultThread();

    // ---- Device and group edits (GUI thread) ----
    // The data store changes first; then the login module is told and the
    // device signals go out. AddDevice, UpdateDevice and AddGroup give 0, or
    // -1 when the store refuses (a clash, a missing group or id, a group
    // name in use); AddGroup writes the new id into the entry.
    int AddDevice(DEVICE_INFO device);
    int UpdateDevice(DEVICE_INFO device);
    void DeleteDevice(DEVICE_INFO device);
    int AddGroup(GroupEntry *group);
    int DeleteGroup(GroupEntry group);
    // Renames a group; -1 when the store holds no group of that id.
    int EditGroup(GroupEntry group);
    // Another program's change of the device list, taken into the data
    // store by a save of the list (mainwidgetfollow.cpp): the trees, the
    // playback page and the login module follow it as they follow the
    // user's own edits.
    void TakeOtherProgramsChanges(const DeviceListTaken &taken);
    // Sets the data store's notice of such changes: whichever thread saves,
    // they reach this window on the GUI thread while it exists.
    void FollowOtherProgramsChanges();

    // Reopens the panes of the last run when the user's setting asks for it (mainwidgetpreview.cpp).
    void RestorePreview();
    // The user closed the live pane: it is no longer part of the layout written at the end.
    void ForgetRestoredPane(int pane);
    // A live pane shows that camera now: a remembered pane there that named
    // another one is forgotten (it is not written back at the end).
    void NotePaneShows(int pane, long deviceId, int channel);
    // Two live panes exchanged their records (one dragged onto the other): a remembered pane goes where its
    // channel went, so that the layout written at the end has each channel where the user put it.
    void ExchangeRestoredPanes(int a, int b);
    // The same from any thread (queued to the GUI thread): the device layer
    // opens that camera in the live pane.
    static void EmitLivePaneShows(int pane, long deviceId, int channel);
    // The end of the window's work, once: every save written first (SaveEveryStore), then every thread stopped
    // within its bound, then the process-wide services released. When a thread was left running nothing is
    // released (it may use any of it), but the data manager's own threads stop and its stores are written and let
    // go all the same: they do not depend on a device module. Safe to call twice.
    void CloseAllWork();
    // The first step of every end, before any of its waits (a recording's stop, the backup program's quit, the
    // hub's stop): every store of the user written (device and group lists, the layout, the notices still
    // waiting; the settings and the log are written as they change), so that a kill right after the end's
    // beginning loses nothing. Writes only what changed; safe to call at every step of the end.
    void SaveEveryStore();
    // The process ends right after this window's close: the device trees and models, whose teardown grows with
    // the devices, are left to the process's end.
    void SetProcessEndsAfterClose() { m_processEndsAfterClose = true; }
    // The stored layout was never restored (an end while the window was built): the close leaves it as it is.
    void KeepStoredLayout() { m_previewLeftStored = true; }
    // A log-out was asked for: the copy a restart starts never logs in by
    // itself, whatever became of the save that wrote the automatic log-in
    // off (told in memory, by its argument, LoggedOutArgument).
    bool EndsAutoLogin() const { return m_endsAutoLogin; }
    static const char *LoggedOutArgument() { return "-LoggedOut"; }

    // ---- Pages (GUI thread; null until made, or when ../User is missing) ----
    QWidget *CurrentPage() const { return m_currentPage; }
    QToolButton *CurrentTab() const { return m_currentTab; }
    CPlayBackDlg *PlaybackDlg() const { return m_playbackDlg; }

public slots:
    // Writes the live panes and the running plan for the next start when the user's setting asks for it.
    void SavePreview();
    void intPageMonitor(bool checked = false);
    void intPlayback(bool checked = false);
    void intPagePersManage(bool checked = false);
    void intPageDevManage(bool checked = false);
    void intPageBusManage(bool checked = false);
    void intPageSysManage(bool checked = false);
    void intPageRemoteCfg(ulong deviceId);
    void intPageRemoteCfg();
    void slot_ShowRemoteConfigure(DEVICE_INFO *device);
    void slot_ChangePage(int page);
    void translation();
    void translation(LanguageType type) override;

    void on_closeBtn_clicked(bool logout = false, bool ask = true);
    // The close of a desktop session's end or a termination signal: the close
    // routine without its question and with the waits it has bounded, so that
    // the program has ended within a few seconds with everything saved.
    void CloseForSessionEnd();
    void on_Minibtn_clicked();
    void on_maxBtn_clicked(bool checked);
    void on_m_btnFullScreen_clicked(bool checked);
    void slot_ShowPlaybackDlg();
    // Takes the playback window's maximise state as it leads to another page.
    void FollowPlaybackMaximise();
    void slot_ShowAllInfoDlg();
    void slot_ShowAlarmpaneGrid();
    void slot_ShowEmap();
    void slot_setVoice(int level);
    void slot_showTipMessage(QString text);
    void slot_KeyBtnClick();

private slots:
    // An operation line (sig_InsertOperateInfo) becomes a pool record for
    // the notice window and bar.
    void slot_OperateInfo(int recordId, const QString &text);
    // Shows a few of the operation lines waiting, then lets the loop run before the next few.
    void ShowWaitingOperateLines();

signals:
    void sig_AddDevice(long deviceId);
    void sig_DelDevice(long deviceId, long groupId);
    void sig_UpdateDevice(long deviceId);
    void sig_DelGroupOrg(long groupId);
    void sig_EditGroupOrg(long groupId);
    void sig_AddGroupOrg(long groupId);
    void sig_SetAudioVoice(int level);
    // A playback pane (0-3) whose stream needs the right decode password.
    void sig_PlaybackDecodeError(int pane, QString text);
    void sig_ShowbusPage();
    void sig_showTipMessage(QString text);

    // ---- Controller relays (begin) ----
    // What the device controllers change of the panes, the device tree and the pages. Callable on any thread
    // and without a main window: each relay emits this window's signal of the same role when g_MainWidget is
    // set (queued to the GUI thread for receivers there) and reports the call to the relay probe when one is
    // set (tests).
public:
    typedef void (*RelayProbe)(const char *relay, const QVariantList &args);
    static void SetRelayProbe(RelayProbe probe);

    static void EmitResetWnd(int pane, int kind);
    static void EmitSetWndMessage(int pane, int kind, const QString &text);
    static void EmitSetWndTitle(int pane, int kind, const QString &text);
    static void EmitSetWndBtnState(int pane, int button, int state);
    static void EmitSetActiveWnd(int pane);
    // The device layer has exchanged the records of live panes a and b; sent before the exchange's resets.
    static void EmitPanesExchanged(int a, int b);
    static void EmitRefreshWndBtnStatus(class CPlayWndInfo *pane);
    static void EmitFreshRtMonitor(int pane);
    static void EmitStartReconnectTimer();
    static void EmitSetDevImage(void *treeItem, int state, bool flag);
    static void EmitSetChannelImage(void *treeItem, int channel, int state, bool kindFlag, bool flag);
    static void EmitCreateDevChannelItem(void *treeItem, long deviceId, int channelCount, int extra,
                                         bool deviceEntry);
    static void EmitInsertDeviceToPlaybackDlg(long deviceId, int flag);
    static void EmitDelGroupDevFromPlaybackDlg(long deviceId, long groupId, int kind);
    static void EmitUpdateDevice(long deviceId);
    static void EmitShowAlarmVideoDlg();
    static void EmitShowEmap();
    // sig_showTipMessage(text), only when show is set.
    static void ShowTipMessage(const QString &text, bool show);
    // CPaneGrid::SetFunctionParam on the live display's grid.
    static void EmitSetFunctionParam(int pane, int mode);
    // Asks for the decoder display mode of a device that just logged in.
    static void OnDeviceLogined(long deviceId);
    // A new alarm entry from the record's device (40), channel (16), alarm type (20) and time (44).
    static void InsertAlarmInfo(struct MdlMessage record);
    // A new operation-log entry from the record's device (40), channel (16), kind (20), time (44) and text (56).
    static void InsertOperateInfo(struct MdlMessage record);
    // The word of an operation line that is 1 when the line tells a success (not shown as a fault).
    static constexpr int OperateSuccessWord = 2;
    // The windows the controllers hand work to; null while there is none. The owner clears them before the
    // window goes, once the result loop has stopped.
    static void SetAlarmVideoDlg(class CAlarmVideoDlg *dialog);
    static class CAlarmVideoDlg *AlarmVideoDlg();
    static void SetEmapDlg(class CEMapDlg *dialog);
    static class CEMapDlg *EmapDlg();
    // The live view's side panel, null while there is none.
    static void SetRtMonitorOption(class CRTMonitorOption *panel);
    static class CRTMonitorOption *RtMonitorOption();

signals:
    void sig_resetWnd(int pane);
    void sig_resetAlarmWnd(int pane);
    void sig_SetWndMessage(int pane, int kind, const QString &text);
    void sig_SetWndTitle(int pane, int kind, const QString &text);
    void sig_SetWndBtnState(int pane, int button, int state);
    void sig_setActiceWnd(int pane);
    void sig_PanesExchanged(int a, int b);
    void sig_RefreshWndBtnStatus(int pane, int displayKind);
    void sig_freshRtMonitor(int pane);
    void sig_startReconnectTimer();
    // Tree items travel as their handle-table tokens; the tree resolves them and drops a stale one.
    void sig_SetDevImage(quint32 treeItem, int state, bool flag);
    void sig_SetChannelImage(quint32 treeItem, int channel, int state, bool kindFlag, bool flag);
    void sig_CreateDevChannelItem(quint32 treeItem, long deviceId, int channelCount, int extra, bool deviceEntry);
    void sig_DelDevTreeItem(quint32 treeItem, bool deleteItem);
    void sig_insertDeviceToPlaybackDlg(long deviceId, int flag);
    void sig_delGroupDevFromPlaybackDlg(long deviceId, long groupId, int kind);
    void sig_showAlarmVideoDlg();
    void sig_ShowEmap();
    void sig_SetFunctionParam(int pane, int mode);
    void sig_InsertAlarmInfo(int recordId);
    void sig_InsertOperateInfo(int recordId, const QString &text);
    // ---- Controller relays (end) ----

    // ---- Close, shut-down and backup (mainwidgetclose.cpp, mainwidgetbackup.cpp) ----
public:
    // Each step of the close and of the release sequence is reported by name
    // (tests); null switches the reports off.
    typedef std::function<void(const char *step)> ShutdownRecorder;
    static void SetShutdownRecorder(ShutdownRecorder recorder);
    // Where the stop requests of local recordings go (tests); null restores PostCommand.
    typedef std::function<void(MdlMessage &record)> RecordStopPoster;
    static void SetRecordStopPoster(RecordStopPoster poster);
    // Blocks until every local recording has stopped; posts 158 again every
    // second for a channel whose flag is still set.
    void RunShutdownThread();
    static int ShutdownThreadProc(void *mainWindow);
    void StopShutdownThread();
    void StopRecordingsLoop();
    // Backup relays; each of the first three ends with sig_BackStatusChange.
    void LaunchBackup(bool timeRecord);
    void ResumeBackup();
    void PauseBackup();
    void QuitBackup();
    void EmitBackStatusChange();
    CClient *BackupClient() { return &m_client; }

public slots:
    void slot_SendBackUpProgress(int command);
    void slot_BackUpFinished(int exitCode, QProcess::ExitStatus status);

signals:
    void sig_BackStatusChange();

private:
    void ConnectBackupClient();
    // Tells the user where a preview.xml that could not be read was kept.
    PreviewFile::RestoredPanes m_restoredPanes;
    void CloseAllWindows(bool logout);
    static void RecordStep(const char *step);

    CMyThread m_shutdownThread;
    std::atomic<bool> m_stopShutdown{false};
    // Set by CloseForSessionEnd: the recordings get QuickCloseWaitMs to stop.
    std::atomic<bool> m_quickClose{false};
    std::mutex m_shutdownMutex;
    // Operation lines from any thread, waiting for the GUI thread: a pass of the login queue over every device of a
    // large site tells one for each at once, and shown all in one go they would hold the loop (and a signal's close)
    // for seconds.
    void QueueOperateLine(int recordId, const QString &text);
    std::mutex m_operateLinesMutex;
    std::deque<std::pair<int, QString>> m_operateLines;
    std::condition_variable m_shutdownWake;
    // ---- Close, shut-down and backup (end) ----

    // ---- Window behaviour, account menu, about box, clock sync, live relays and tour menu
    // (mainwidgetbehaviour*.cpp) ----
public:
    enum AccountAction { ActionLogout = 410, ActionChangePassword = 411, ActionLockScreen = 412 };
    // How long a close at a session's end waits for local recordings and for the backup program each.
    enum { QuickCloseWaitMs = 1500 };
    // How long after the set time of the daily clock synchronisation a tick still starts it.
    enum { ClockSyncWindowMs = 5000 };
    // The clock the daily clock synchronisation reads; null restores the system's (tests).
    typedef std::function<QDateTime()> ClockSource;
    static void SetClockSource(ClockSource source);
    // Sees each clock-sync record as it goes out (tests); null for none.
    typedef std::function<void(const MdlMessage &record)> ClockSyncObserver;
    static void SetClockSyncObserver(ClockSyncObserver observer);
    // What stops the sound of every play library; null restores StopSoundAll (tests).
    typedef std::function<void()> SoundStopper;
    static void SetSoundStopper(SoundStopper stopper);
    // One tick's clock check (the second timer's work).
    void CheckClockSync();
    // The window system's maximise command, taken over by the own maximise; changeEvent routes a
    // change to the maximised state here, tests call it directly.
    void OnSystemMaximize();
    bool IsFullScreen() const { return m_isFullScreen; }
    void ShowAbout();
    // The about box's text: the program's line, the backup program's, the configuration module's and the
    // closing notice.
    QString AboutText() const;
    // "name\ta.b.c.d\r\n" for the file's product version, empty when it has none. An empty file is the
    // running program (and the name the part of its path after the last separator); a bare name is looked
    // up in the program folder.
    static QString FileVersionText(const QString &file, const QString &name = QString());

public slots:
    void SetFullScreen(bool on);
    void slot_ButtonClick(QAction *action);
    void slot_changeWndNum(int count);
    void slot_onActiveWnd(int pane);
    void slot_setDecVoice(int pane, int level);
    void slot_freshRtMonitor(int pane);
    void slot_PaneGridMessage(int pane, Btn_type_EX button);
    void slot_TourTaskChanged(CMyToolButton *button);
    void slot_MenuTrigger(QAction *action);

protected:
    void changeEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void SyncDeviceClocks();
    // Full screen: shows the top bar or the side area when the pointer (screen coordinates) is at its edge,
    // hides it when the pointer is off it.
    void TrackEdgeBars(const QPoint &global);
    // The live page's pane buttons from the record (disabled for null).
    void RefreshPaneButtons(class CPlayWndInfo *pane);
    void NotifySidePanelActivePane(int pane);
    // The day and set time of the last clock synchronisation (invalid before the first).
    QDateTime m_lastClockSync;
    // ---- Window behaviour (end) ----

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;


private:
    // Form (mainwidgetform.cpp).
    void BuildUi();
    void RetranslateUi();
    // Construction (mainwidget.cpp).
    void InitUi();
    void InitMembers();
    void ApplySkin();
    void ApplyRights();
    void CreateWindows();
    void ConnectModels();
    void InitMediaAndHub();
    void LoginAllDevices();
    void WriteLoginLine();
    void PlaceCornerWidgets();
    // Pages (mainwidgetpages.cpp).
    void ShowCentrePage(QWidget *page, bool withSide);
    void SelectTab(QToolButton *tab);
    void ConnectLivePage();
    struct CDeviceRelays DeviceRelays();
    // Command path (mainwidgetcommand.cpp).
    void StartResultThread();
    // CloseAllWork's last step: the services let go, or only the data manager's work stopped when the process ends
    // right after (or a thread was left running).
    void ReleaseServices();
    void InstallDispatch();
    void OnMainWindowRecord(const MdlMessage &record);

    // Form
    QVBoxLayout *m_verticalLayout = nullptr;
    QWidget *m_topWiget = nullptr;
    CTopMoveWiget *m_textLogo = nullptr;
    CTopMoveWiget *m_topWidget = nullptr;
    QWidget *m_sysButton = nullptr;
    QHBoxLayout *m_sysbtnLayout = nullptr;
    CPictureButton *m_keyMenu = nullptr;
    CPictureButton *m_minBtn = nullptr;
    CPictureButton *m_maxBtn = nullptr;
    CPictureButton *m_closeBtn = nullptr;
    QWidget *m_tabWidget = nullptr;
    QHBoxLayout *m_tabLayout = nullptr;
    QToolButton *m_tabMonitor = nullptr;
    QToolButton *m_tabPlayBack = nullptr;
    QToolButton *m_tabPersonnel = nullptr;
    QToolButton *m_tabDevManage = nullptr;
    QToolButton *m_tabBusiness = nullptr;
    QToolButton *m_tabSystem = nullptr;
    QToolButton *m_btnFullScreen = nullptr;
    QHBoxLayout *m_horizontalLayout = nullptr;
    QWidget *m_optionWidget = nullptr;
    QVBoxLayout *m_optionLayout = nullptr;
    QWidget *m_centerWidget = nullptr;
    QVBoxLayout *m_centerLayout = nullptr;
    QWidget *m_statusBar = nullptr;
    CAlarmNoticeBar *m_alarmNoticeBar = nullptr;

    // Pages and windows
    QToolButton *m_currentTab = nullptr;
    QWidget *m_currentSidePage = nullptr;
    QWidget *m_currentPage = nullptr;
    CRTMonitorOption *m_sideOption = nullptr;
    CDisplayWidget *m_displayPage = nullptr;
    CPersonnelManagePage *m_userPage = nullptr;
    CDeviceManagePage *m_devicePage = nullptr;
    CBusManagePage *m_busPage = nullptr;
    CSystemManagePage *m_systemPage = nullptr;
    CSubRemoteCfg *m_remoteCfg = nullptr;
    CPlayBackDlg *m_playbackDlg = nullptr;
    CAlarmVideoDlg *m_alarmVideoDlg = nullptr;
    CAlarmNoticeWidget *m_alarmNotice = nullptr;
    CEMapDlg *m_emapDlg = nullptr;
    Loadmeter *m_loadmeter = nullptr;
    bool m_hasUserFolder = false;

    QRect m_normalGeometry;
    bool m_isFullScreen = false;
    int m_secondTimer = 0;
    bool m_closed = false;
    bool m_endsAutoLogin = false;
    bool m_released = false;
    // How far CloseAllWork got: the number of the step under way, CloseStepsDone once over.
    enum { CloseStepsDone = 9 };
    int m_closeStep = 0;
    bool m_sessionEndBegun = false;
    bool m_processEndsAfterClose = false;
    // The start was ended before the stored layout was restored: the close leaves the stored file as it is.
    bool m_previewLeftStored = false;
    // What the close kept elsewhere, or could not keep, told in its box (the window's own close) before the end;
    // the layout as the close kept it, kept once.
    QStringList m_closeTold;
    std::string m_layoutKeptAtClose;
    CResultLoop *m_resultLoop = nullptr;
    CResultDispatch m_dispatch;
    // Goes first: the backup program is ended before anything else of the window.
    CClient m_client;
};

extern CMainWidget *g_MainWidget;

#endif

#ifndef MAINWIDGET_H
#define MAINWIDGET_H

#include "translationbase.h"

class CResultLoop;
class QLabel;
class QTabWidget;

// The main window: title bar, the pages in tabs and the close and log-out
// paths. Log-out ends the event loop with exit code 773, after which the
// program starts a fresh copy.
class CMainWidget : public CTranslationBase
{
    Q_OBJECT
public:
    enum { LogoutExitCode = 773 };

    explicit CMainWidget(CLanguageManage *language);
    ~CMainWidget() override;

    // Reopens the panes of the last run when the user's setting asks for it.
    void RestorePreview();
    // Releases the process-wide services at exit.
    void CloseAllWork();

public slots:
    void on_closeBtn_clicked(bool logout = false, bool ask = true);
    void translation(LanguageType type) override;

signals:
    void sig_AddDevice(long deviceId);
    void sig_DelDevice(long deviceId, long groupId);
    void sig_UpdateDevice(long deviceId);
    void sig_DelGroupOrg(long groupId);
    void sig_EditGroupOrg(long groupId);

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
    // CPaneGrid::SetFunctionParam on the live display's grid.
    static void EmitSetFunctionParam(int pane, int mode);
    // Asks for the decoder display mode of a device that just logged in.
    static void OnDeviceLogined(long deviceId);
    // A new alarm entry from the record's device (40), channel (16), alarm type (20) and time (44).
    static void InsertAlarmInfo(struct MdlMessage record);
    // A new operation-log entry from the record's kind (20), time (44) and text (56).
    static void InsertOperateInfo(struct MdlMessage record);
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
    void sig_ResetWnd(int pane, int kind);
    void sig_SetWndMessage(int pane, int kind, const QString &text);
    void sig_SetWndTitle(int pane, int kind, const QString &text);
    void sig_SetWndBtnState(int pane, int button, int state);
    void sig_SetActiveWnd(int pane);
    void sig_RefreshWndBtnStatus(int pane, int displayKind);
    void sig_FreshRtMonitor(int pane);
    void sig_StartReconnectTimer();
    void sig_SetDevImage(void *treeItem, int state, bool flag);
    void sig_SetChannelImage(void *treeItem, int channel, int state, bool kindFlag, bool flag);
    void sig_CreateDevChannelItem(void *treeItem, long deviceId, int channelCount, int extra, bool deviceEntry);
    void sig_InsertDeviceToPlaybackDlg(long deviceId, int flag);
    void sig_DelGroupDevFromPlaybackDlg(long deviceId, long groupId, int kind);
    void sig_ShowAlarmVideoDlg();
    void sig_ShowEmap();
    void sig_SetFunctionParam(int pane, int mode);
    void sig_InsertAlarmInfo(int recordId);
    void sig_InsertOperateInfo(int kind, qint64 time, const QString &text);
    // ---- Controller relays (end) ----

private:
    void setupUi();
    void createDeviceTree();
    void retranslateUi();
    void loadSdks();
    void startCommandPath();

    QLabel *m_lbTitle = nullptr;
    QLabel *m_lbUser = nullptr;
    QTabWidget *m_tabs = nullptr;
    bool m_closed = false;
    bool m_released = false;
    CResultLoop *m_resultLoop = nullptr;
};

extern CMainWidget *g_MainWidget;

#endif

#ifndef PLAYBACKDLG_H
#define PLAYBACKDLG_H

#include "hub/mdlmessage.h"
#include "playback/playbackrecords.h"

#include <panegridtypes.h>

#include <QDateTime>
#include <QDialog>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QButtonGroup;
class CDevRecordSearchWidget;
class CLocalRecordSearchWidget;
class CSearchResultFrame;
class CDownloadList;
class CMyToolBox;
class CPaneGrid;
class CPlayWndInfo;
struct DownloadTask;

// The playback window: a frameless top-level window beside the main window with the main window's top bar, a
// side panel of three pages (device record search, local record search, download list), four playback panes of a
// pane grid (or the download list) and the floating result frame.
//
// Its pane side keeps the four playback pane records in step with what the panes show: which pane is active, the
// bar's buttons and sliders, playback by file, by time and of local files, captures and local recordings. Every
// request to a device goes through the remote-playback controller, CPlaybackHandle.
//
// Threads: the result loop may call OnCommandResult, OnPlaybackNotify, OnDecodePasswordError and the two Emit
// functions. The first three hand their whole work, in arrival order, to the GUI thread (so pane records, the
// device panel's run and the time bar are touched only there); called on the GUI thread they act at once. Widgets
// are reached through the window's own signals, connected to its own slots.
class CPlayBackDlg : public QDialog
{
    Q_OBJECT
public:
    enum { PaneCount = 4 };

    explicit CPlayBackDlg(QWidget *parent = nullptr);
    ~CPlayBackDlg() override;

    // ---- Called by the main window ----
    void ShowAtGeometry(QRect rect, bool fullScreen);
    void SetMaxBtnChecked(bool checked);
    bool IsMaxBtnChecked() const;
    // The rectangle a restore goes back to: the main window's own while it is maximised.
    void SetNormalRect(const QRect &rect) { m_normalRect = rect; }
    void SetFullScreen(bool on);
    int OnCommandResult(const MdlMessage &request, const MdlMessage &response);
    void OnPlaybackNotify(const MdlMessage &record);
    void OnDecodePasswordError(int pane, QString text);

    // ---- Called by the controller (any thread) and the result frame ----
    // state: 0 waiting, 1 downloading, 4 failed.
    void EmitFlushDownLoadStatus(ulong sessionKey, int state, const QString &text)
    {
        emit sig_FlushDownLoadStatus(sessionKey, state, text);
    }
    // Only panes 0-3 act (-1 stands for no linked pane).
    void EmitResetWndBtnStatus(int pane)
    {
        if (pane >= 0 && pane < PaneCount)
            emit sig_ResetWndBtnStatus(pane);
    }
    // The download list takes the task (and its ownership) or refuses it.
    bool AddDownloadTask(DownloadTask *task);

    // ---- Pane side ----
    void SetPaneBtnState(int pane, Btn_type_EX button, int state);
    void SetWndPose(int pane, ulong position, bool time);
    // kind 1 capture, 2 local recording; path gets folder + "/" + name.
    bool MakeFileName(int kind, int pane, QString *path, int format);

    // The widgets the main window and tests reach.
    CPaneGrid *PaneGrid() const { return m_paneGrid; }
    CDevRecordSearchWidget *DevSearch() const { return m_devSearch; }
    CLocalRecordSearchWidget *LocalSearch() const { return m_localSearch; }
    CSearchResultFrame *ResultFrame() const { return m_resultFrame; }
    CDownloadList *DownloadList() const { return m_downloadList; }
    CMyToolBox *ToolBox() const { return m_playbackToolBox; }
    QWidget *DisplayContent() const { return m_displayContent; }
    const quint32 *TimeBar() const { return m_timeBar.get(); }
    bool IsFullScreen() const { return m_fullScreen; }

    // ---- Seams (the program keeps the defaults; prompts go through PlaybackTips) ----
    // The open button's file choice: QFileDialog::getOpenFileName unless set; empty when cancelled.
    typedef std::function<QString(QWidget *parent, const QString &caption, const QString &folder,
                                  const QString &filter)> FileChooser;
    static void SetFileChooser(FileChooser chooser);
    // The clock the capture and recording names are stamped with: local now unless set.
    static void SetClock(std::function<QDateTime()> clock);

signals:
    void sig_wndPose(int pane, ulong position, bool time);
    void sig_Messagebox(QString title, QString text);
    void sig_ShowDevRecords(VG_Record_Result_Info records);
    void sig_ResetWndBtnStatus(int pane);
    void sig_SetSpeedInfo(int pane, int speed);
    void sig_changeMainPage(int page);
    void sig_SetWndBtnStatus(int pane, Btn_type_EX button, int state);
    void sig_SetWndMessage(int pane, QString text);
    void sig_FlushDownLoadStatus(ulong sessionKey, int state, QString text);
    void sig_ClearSearchResult();

public slots:
    void slot_onActiveWnd(int pane);
    void slot_SliderMoved(int pane, int position);
    void slot_VoiceChange(int pane, int level);
    void slot_BtnClicked(int pane, Btn_type_EX button);
    void slot_InsertDev(long deviceId, int local);
    void slot_DelGroupDev(long deviceId, long groupId, int which);
    void slot_SetWndPose(int pane, ulong position, bool time);
    void slot_Messagebox(QString title, QString text);
    void slot_ResetWndBtnStatus(int pane);
    void slot_SetWndBtnStatus(int pane, Btn_type_EX button, int state);
    void slot_SetWndMessage(int pane, QString text);
    void slot_SetSpeedInfo(int pane, int speed);
    void slot_btnClicked(int id);
    void slot_switPage(QWidget *page);
    void slot_FlushDownLoadStatus(ulong sessionKey, int state, QString text);
    void slot_UpDateDevice(long deviceId);
    void slot_StartFilePlayback(Series_Play_Info_t info);
    void slot_StartTimePlayback();
    void slot_SeekTimePlayback(int pane);
    void slot_ShowSearchResult();
    void slot_chanelListChange(long deviceId, int channel, QDateTime start, QDateTime end, int searchKey);
    void slot_fullScreen(bool on);
    void on_maxBtn_clicked(bool checked);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private slots:
    void on_Minibtn_clicked();
    void on_closeBtn_clicked();

private:
    struct Form;

    // construction (playbackdlg.cpp)
    void BuildForm();
    void StyleForm();
    void ApplySkinLayout();
    void ApplyTabTexts();
    void ApplyRights();
    void BuildPanels();
    void Connect();
    void UpdateViewType();
    void ShowTip(const QString &textKey);

    // answers and notifications (playbackdlg_results.cpp)
    void HandleCommandResult(const MdlMessage &request, const MdlMessage &response);
    void HandlePlaybackNotify(const MdlMessage &record);
    void HandleDecodePasswordError(int pane, const QString &text);
    void OnQueryResult(int searchKey, int result);
    void OnSeekResult(const MdlMessage &request);
    void OnPlaybackProgress(int type, int key, int position);
    void OnPlaybackEnd(int type, int key);
    void ShowQueryResult(const VG_Record_Result_Info &set, quint32 dayStart);
    void PaintTimeBar(const VG_Record_Result_Info &set, quint32 dayStart);
    void ClearTimeBar();
    bool OnGuiThread() const;

    // pane side (playbackdlg_panes.cpp)
    void OpenLocalFile(CPlayWndInfo *pane);
    void StopPane(int pane, CPlayWndInfo *record);
    void ToggleRecord(int pane, CPlayWndInfo *record);
    void ToggleSound(int pane);
    void PlayOrPause(int pane, CPlayWndInfo *record);
    void ChangeSpeed(int pane, CPlayWndInfo *record, bool faster);
    static CPlayWndInfo *Pane(int pane);
    static int ActivePane();
    static int TargetPane(CPlayWndInfo *record);

    QWidget *m_mainWidget = nullptr;
    Form *m_ui = nullptr;
    CDevRecordSearchWidget *m_devSearch = nullptr;
    CLocalRecordSearchWidget *m_localSearch = nullptr;
    CPaneGrid *m_paneGrid = nullptr;
    CSearchResultFrame *m_resultFrame = nullptr;
    CDownloadList *m_downloadList = nullptr;
    QRect m_normalRect;
    QButtonGroup *m_tabGroup = nullptr;
    CMyToolBox *m_playbackToolBox = nullptr;
    QWidget *m_downloadPage = nullptr;
    QWidget *m_displayContent = nullptr;
    std::unique_ptr<quint32[]> m_timeBar;
    qint32 m_lastQueryDevice = 0;
    qint32 m_lastQueryChannel = 0;
    bool m_fullScreen = false;
};

#endif

// The pane grid: a fixed number of video panes of one kind (live, alarm video or playback) laid out in one of the
// grid layouts, one active pane, a maximised pane on double-click, drag-to-swap between live panes, and the tool
// bar of its kind. Every user action on a pane or the bar reaches the host as a signal with the pane's index; the
// host draws video into each pane's picture widget (GetHWND).
#pragma once

#include <QMap>
#include <QRect>
#include <QString>
#include <QWidget>

#include "panegrid_global.h"
#include "panegridtypes.h"

class CMonitorToolBar;
class CPlaybackToolBar;
class CVideoWidget;

class PANEGRID_EXPORT CPaneGrid : public QWidget
{
    Q_OBJECT
public:
    CPaneGrid(QWidget* parent = nullptr, _WND_TYPE type = WND_TYPE_LIVE, int paneCount = 64);
    ~CPaneGrid() override;

    // The pane's picture widget (a QWidget) for drawing video; null for an index outside the grid.
    void* GetHWND(int pane);
    int GetCurrentWnd();
    void SetShowWndNo(int count);
    void SetActiveWnd(int pane);
    void ResetWnd(int pane);
    void SetTitle(int pane, QString text);
    void SetMessage(int pane, QString text);
    void SetSpeedInfo(int pane, int speed);
    // The active pane's speed text; the playback bar's tooltips ask for it through the meta-object.
    Q_INVOKABLE QString GetSpeedInfo();
    void SetWndBtnState(int pane, Btn_type_EX type, int state);
    void SetToolBtnEnable(bool enable, bool audio);
    void SetVoiceValue(int pane, int value);
    void SetProgressValue(int pane, int value);
    // Mouse mode of a pane: -1 and 0 none, 1 PTZ by mouse, 2 rectangle selection; only mode 0 lets the pane be
    // dragged onto another.
    void SetFunctionParam(int pane, int mode);
    void ChangePlaybackViewType(PlaybackViewType type);
    void GetSelectedTime(short& h1, short& m1, short& s1, short& h2, short& m2, short& s2);
    void SetTimerSliderPose(short& hour, short& minute, short& second);
    // 86400 colours, one per second of the day; copied.
    void SetTimerPeriod(unsigned int* colours);
    // The library's language file; only the first call with a name takes effect.
    static void SetLanguageFile(QString fileName);

public slots:
    void slot_changePageNo(int count);

signals:
    void sig_wndNumberChanged(int count);
    void sig_activeWnd(int pane);
    void sig_OnRightMouseClick(int pane);
    void sig_OnWndBtnClick(int pane, Btn_type_EX button);
    void sig_OnDbWndClick(int pane);
    void sig_SliderMoved(int pane, int value);
    void sig_SendPtzCommand(int pane, int code, int stop);
    void sig_RectanglePoint(int pane, QPoint from, QPoint to);
    void sig_SelectRegion(int pane, QPoint from, QPoint to);
    void sig_DbClickWnd(int pane);
    void sig_VoiceChanged(int pane, int value);
    void sig_TimerSliderdbClicked(int pane);
    void sig_TimerSliderReleased(int pane);
    void sig_ChangeViewType(int type);
    void sig_ChangeWnd(int from, int to);

private slots:
    void slot_setActiveWnd(int pane);
    void slot_OnRightMouseClick(int pane);
    void slot_OnWndBtnClicked(int pane, Btn_type_EX type);
    void slot_OnWndBtnClicked(Btn_type_EX type);
    void slot_dbWndClick(int pane, int kind);
    void slot_SliderMoved(int value);
    void slot_VoiceChanged(int value);
    void slot_TimerSliderMoved();
    void slot_TimerSliderDbClick();
    void slot_MouseBtnRelease();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CVideoWidget* GetVideoWidget(int pane);
    void CalcPageRect(QRect& rect, int pane, QRect area);
    void updatePages();
    int PointAtTheWind(QEvent* event);
    void SetWndAudio(int pane, bool on);
    void SetWndRecord(int pane, bool on);
    void SetWndPlay(int pane, bool on);

    int m_paneCount;
    int m_shownCount = 0;
    QList<CVideoWidget*> m_panes;
    int m_displayMode = 0;
    int m_activePane = -1;
    _WND_TYPE m_type;
    CMonitorToolBar* m_liveBar = nullptr;
    CPlaybackToolBar* m_playbackBar = nullptr;
    QRect m_paneArea;
    QMap<int, bool> m_dragPermission;
    bool m_dragging = false;
    int m_dragSource = 0;
};

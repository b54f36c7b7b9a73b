// The live grid's tool bar: actions on the active pane, volume, and the number of panes shown.
#pragma once

#include <QFrame>

#include "panegrid_global.h"
#include "panegridtypes.h"

class QAction;
struct MonitorToolBarPrivate;

class PANEGRID_EXPORT CMonitorToolBar : public QFrame
{
    Q_OBJECT
public:
    explicit CMonitorToolBar(QWidget* parent = nullptr);
    ~CMonitorToolBar() override;

    // Enables the buttons for the active pane: stop and capture follow enable, audio and volume follow audio.
    void SetToolBtnEnable(bool enable, bool audio);

signals:
    void changePageNum(int count);
    void wndBtnClicked(Btn_type_EX type);
    void voiceChanged(int value);
    // Kept for hosts built against them; the bar does not emit them.
    void stopPlay();
    void capture();
    void record(bool on);

public slots:
    // Marks the control of a pane count as checked; emits nothing.
    void SetShowWndNo(int count);
    void onFrameButtonClick(QAction* action);
    void OnWndBtnClicked();
    // Shows the active pane's record (1, 2) or audio (4) state; other types change nothing.
    void setWndBtnState(Btn_type_EX type, int state);
    void setVoiceValue(int value);

private:
    MonitorToolBarPrivate* d;
};

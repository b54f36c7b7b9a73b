// An alarm-video pane: a stop button at the right of its title bar.
#pragma once

#include "videowidget.h"

class CVideoPicButton;

class PANEGRID_EXPORT CAlarmWidget : public CVideoWidget
{
    Q_OBJECT
public:
    CAlarmWidget(QWidget* parent, int paneIndex);

    CVideoPicButton* StopButton() const { return m_stopBtn; }

public slots:
    void slot_onStopClick();

protected slots:
    void slot_setBtnCheck(Btn_type_EX type, bool on) override;
    void slot_resetWnd() override;
    void slot_wndMesInfo(WndMessage_type kind, int value, QString text) override;

private:
    CVideoPicButton* m_stopBtn;
};

/*
 * Adds a stop button to the title bar of the common video pane and turns its click into signals
 * that carry the pane's index. The slot overrides hand their arguments straight to the base class.
 */
#include "alarmwidget.h"

#include "videopicbutton.h"

CAlarmWidget::CAlarmWidget(QWidget* parent, int paneIndex)
    : CVideoWidget(parent, paneIndex)
{
    m_stopBtn = new CVideoPicButton(TitleBar());
    m_stopBtn->setObjectName("AlarmStopBtn");
    m_stopBtn->setMaximumSize(18, 18);
    // Reached with the Tab key, while a mouse click leaves the focus where it was.
    m_stopBtn->setFocusPolicy(Qt::TabFocus);
    m_stopBtn->setStyleSheet("QToolButton{\n\tborder:0px;\n}\nQToolButton:hover{border:1px solid #cccccc;border-radius:3px;}");
    m_stopBtn->loadPictures("PaneGrid_Alarmstop_Btn", false, "PicSetting.Conf");
    addTitleButton(m_stopBtn);
    connect(m_stopBtn, &QToolButton::clicked, this, &CAlarmWidget::slot_onStopClick);
}

void CAlarmWidget::slot_onStopClick()
{
    // Activation goes out first, so directly connected listeners see the pane chosen before the
    // stop arrives.
    emit sig_activWnd(PaneIndex());
    emit sig_OnBtnClick(PaneIndex(), BTN_STOP);
}

void CAlarmWidget::slot_setBtnCheck(Btn_type_EX type, bool on)
{
    CVideoWidget::slot_setBtnCheck(type, on);
}

void CAlarmWidget::slot_resetWnd()
{
    CVideoWidget::slot_resetWnd();
}

void CAlarmWidget::slot_wndMesInfo(WndMessage_type kind, int value, QString text)
{
    CVideoWidget::slot_wndMesInfo(kind, value, text);
}

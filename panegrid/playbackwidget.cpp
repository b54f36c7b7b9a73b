/*
 * Adds a settings button to a video pane and turns speed codes into text. Speed messages end here;
 * other kinds go on to CVideoWidget.
 */
#include "playbackwidget.h"

#include "pictureicon.h"

CPlaybackWidget::CPlaybackWidget(QWidget* parent, int paneIndex)
    : CVideoWidget(parent, paneIndex)
{
    TitleBar()->hide();
    // As a child of the hidden title bar, the button appears when the bar is shown.
    m_configBtn = new CPictureIcon(TitleBar());
    m_configBtn->setObjectName("PaneConfigBtn");
    m_configBtn->setMaximumSize(18, 18);
    m_configBtn->setFocusPolicy(Qt::TabFocus);
    m_configBtn->setStyleSheet("QToolButton{border:0px;}QToolButton:hover{border:1px solid #cccccc;border-radius:3px;}");
    m_configBtn->SetPicture("configIcon", false, "IconSetting.Conf");
    addTitleButton(m_configBtn);
    connect(m_configBtn, &QToolButton::clicked, this, &CPlaybackWidget::slot_configClicked);
    setSpeedText(tr("1X"));
}

QString CPlaybackWidget::SpeedText(int speed)
{
    // Normal speed is 1024: 256 / 1024 gives 1/4, 4096 / 1024 gives 4. An unlisted code such as
    // 3000 clears the text.
    switch (speed) {
    case 0:
    case 1024:
        return tr("1X");
    case 128:
        return tr("1/8X");
    case 256:
        return tr("1/4X");
    case 512:
        return tr("1/2X");
    case 2048:
        return tr("2X");
    case 4096:
        return tr("4X");
    case 8192:
        return tr("8X");
    default:
        return QString();
    }
}

void CPlaybackWidget::slot_configClicked()
{
    // Announces the pane as active before the settings are asked for.
    emit sig_activWnd(PaneIndex());
    emit sig_OnBtnClick(PaneIndex(), BTN_PANE_SETTINGS);
}

void CPlaybackWidget::slot_resetWnd()
{
    CVideoWidget::slot_resetWnd();
}

void CPlaybackWidget::slot_wndMesInfo(WndMessage_type kind, int value, QString text)
{
    if (kind == WND_MSG_SPEED) {
        setSpeedText(SpeedText(value));
        return;
    }
    CVideoWidget::slot_wndMesInfo(kind, value, text);
}

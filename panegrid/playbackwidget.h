// A playback pane: title bar hidden, keeps the playback speed text for the host.
#pragma once

#include "videowidget.h"

class CPictureIcon;

class PANEGRID_EXPORT CPlaybackWidget : public CVideoWidget
{
    Q_OBJECT
public:
    CPlaybackWidget(QWidget* parent, int paneIndex);

    CPictureIcon* ConfigButton() const { return m_configBtn; }
    // Speed text of a speed code: 0 and 1024 "1X", 128..8192 the fractions and multiples, else empty.
    static QString SpeedText(int speed);

signals:
    void sig_sliderMoved(int value);

public slots:
    void slot_configClicked();

protected slots:
    void slot_resetWnd() override;
    void slot_wndMesInfo(WndMessage_type kind, int value, QString text) override;

private:
    CPictureIcon* m_configBtn;
};

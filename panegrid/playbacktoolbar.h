// The playback grid's tool bar: buttons for the active pane, volume, and either the position in a file or the
// 24-hour time line.
#pragma once

#include <QFrame>
#include <QRgb>

#include "panegrid_global.h"
#include "panegridtypes.h"

class CLinSliderWidget;
class CPictureIcon;
class CPlaybackSliderWidget;
class CVideoPicButton;
class QSlider;

class PANEGRID_EXPORT CPlaybackToolBar : public QFrame
{
    Q_OBJECT
public:
    // The parent is the grid: the speed tooltips ask it for the active pane's speed text.
    explicit CPlaybackToolBar(QWidget* parent = nullptr);
    ~CPlaybackToolBar() override;

    // 1 save (-1 disables it until the next SetToolBtnEnable), 4 audio, 6 play/pause; other types do nothing.
    void setWndBtnState(int type, int state);
    // Disabling also clears the position, the time line's colours and its cursor.
    void SetToolBtnEnable(bool enable, bool audio);
    void setVoiceValue(int value);
    // Ignored while the user holds the position slider's handle.
    void SetProgressValue(int value);
    // 1 shows the time line, any other value the position slider.
    void ChangePlaybackViewType(int viewType);
    void GetSelectedTime(short& h1, short& m1, short& s1, short& h2, short& m2, short& s2);
    void SetTimerSliderPose(short hour, short minute, short second);
    void SetTimerPeriod(const QRgb* colours);

    int viewType() const { return m_viewType; }
    bool isDragging() const { return m_dragging; }
    // The tooltip a button shows; empty for a widget without one.
    QString toolTipFor(QObject* button) const;

    CVideoPicButton* playButton() const { return m_playBtn; }
    CVideoPicButton* slowButton() const { return m_slowBtn; }
    CVideoPicButton* stopButton() const { return m_stopBtn; }
    CVideoPicButton* fastButton() const { return m_quickBtn; }
    CVideoPicButton* openButton() const { return m_openBtn; }
    CVideoPicButton* snapshotButton() const { return m_screenshotBtn; }
    CVideoPicButton* saveButton() const { return m_saveBtn; }
    CVideoPicButton* switchButton() const { return m_typeBtn; }
    CPictureIcon* audioButton() const { return m_audioBtn; }
    QSlider* volumeSlider() const { return m_audioSlider; }
    CLinSliderWidget* positionSlider() const { return m_fileTypeWidget; }
    CPlaybackSliderWidget* timeLine() const { return m_timerTypeWidget; }

signals:
    void wndBtnClicked(Btn_type_EX type);
    void voiceChanged(int value);
    void playposeChanged(int value);
    void sig_TimerSliderMoved();
    void sig_TimerSliderDbClicked();

public slots:
    void OnWndBtnClicked();
    void slot_onBtnRelease();
    void slot_sliderPresed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    QString speedText() const;

    CVideoPicButton* m_playBtn = nullptr;
    CVideoPicButton* m_slowBtn = nullptr;
    CVideoPicButton* m_stopBtn = nullptr;
    CVideoPicButton* m_quickBtn = nullptr;
    CVideoPicButton* m_openBtn = nullptr;
    CVideoPicButton* m_screenshotBtn = nullptr;
    CVideoPicButton* m_saveBtn = nullptr;
    CVideoPicButton* m_typeBtn = nullptr;
    CPictureIcon* m_audioBtn = nullptr;
    QSlider* m_audioSlider = nullptr;
    CLinSliderWidget* m_fileTypeWidget = nullptr;
    CPlaybackSliderWidget* m_timerTypeWidget = nullptr;
    bool m_dragging = false;
    int m_viewType = 1;
};

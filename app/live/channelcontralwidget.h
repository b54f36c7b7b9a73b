#ifndef CHANNELCONTRALWIDGET_H
#define CHANNELCONTRALWIDGET_H

#include <panegridtypes.h>

#include <QWidget>

class CPictureButton;
class QGridLayout;
class QLabel;
class QSlider;
class QToolButton;

// The channel page of the tools panel: record, listen, snapshot, stop and volume for the active live pane.
// The panel keeps a place for it, but no page makes one. Its buttons reach the main window as pane-grid
// button messages and its volume as a decoder volume, as the pane's own tool bar would send them.
class CChannelContralWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CChannelContralWidget(QWidget *parent = nullptr);

    // Follows the active live pane: with live video the controls work for it and show its record and sound
    // state; without, they are disabled and cleared.
    void OnActiveWndChanged(int pane);
    // The pane the controls work for, -1 when none.
    int Pane() const { return m_pane; }

signals:
    void sig_panegridmessage(int pane, Btn_type_EX button);
    void sig_setVoice(int pane, int value);

public slots:
    void slot_onAudioClick();
    void slot_onRecordClick();
    void slot_onStopClick();
    void slot_onCaptureClick();
    void slot_OnSliderMove(int value);
    // Shows a volume position; nothing is sent for it.
    void slot_SetPose(int value);

private:
    void BuildUi();
    void SetControlsEnabled(bool enabled);
    void SendButton(Btn_type_EX button);

    int m_pane = -1;
    bool m_settingPose = false;
    QGridLayout *m_gridLayout = nullptr;
    QLabel *m_lbRecord = nullptr;
    CPictureButton *m_btnRecord = nullptr;
    QLabel *m_lbListenning = nullptr;
    CPictureButton *m_btnListenning = nullptr;
    QLabel *m_lbScreenshot = nullptr;
    QToolButton *m_btnScreenshot = nullptr;
    QLabel *m_lbStop = nullptr;
    QToolButton *m_btnStop = nullptr;
    QLabel *m_lbVolume = nullptr;
    QSlider *m_SlidermVolume = nullptr;
    QLabel *m_lbVolumeValue = nullptr;
};

#endif

#ifndef COLORCONTROLWIDGET_H
#define COLORCONTROLWIDGET_H

#include <QWidget>

class CMySlider;
class QLabel;

// The colour page of the tools panel: brightness, contrast, saturation and hue of the active live pane's
// video, 1-128 each. A slider the user moves sends all four values to the device; positions set from a
// device's answer send nothing.
class CColorControlWidget : public QWidget
{
    Q_OBJECT
public:
    // parent is the tools panel, whose sig_setColor sets the sliders.
    explicit CColorControlWidget(QWidget *parent = nullptr);

    // Asks the device for the pane's colours when it shows live video, else shows 64 everywhere.
    void OnActiveWndChanged(int pane);

    int Brightness() const;
    int Contrast() const;
    int Saturation() const;
    int Hue() const;
    CMySlider *BrightnessSlider() const { return m_brightness; }
    CMySlider *ContrastSlider() const { return m_contrast; }
    CMySlider *SaturationSlider() const { return m_saturation; }
    CMySlider *HueSlider() const { return m_hue; }

public slots:
    void slot_ColorChanged(int value);
    void slot_ContrastChanged(int value);
    void slot_SaturationChanged(int value);
    void slot_HueChanged(int value);
    void slot_SetColorPose(int brightness, int contrast, int saturation, int hue);

private:
    void BuildUi(int oemType);
    void SendColor(int brightness, int contrast, int saturation, int hue);

    CMySlider *m_brightness = nullptr;
    CMySlider *m_contrast = nullptr;
    CMySlider *m_saturation = nullptr;
    CMySlider *m_hue = nullptr;
    QLabel *m_lbBrightnessValue = nullptr;
    QLabel *m_lbContrastValue = nullptr;
    QLabel *m_lbSaturationValue = nullptr;
    QLabel *m_lbHueValue = nullptr;
};

#endif

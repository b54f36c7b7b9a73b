// A horizontal slider over a painted scale with its end labels: the playback bar's position in a file.
#pragma once

#include <QWidget>

#include "panegrid_global.h"

class QSlider;

class PANEGRID_EXPORT CLinSliderWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CLinSliderWidget(QWidget* parent = nullptr);

    int value() const;
    void setValue(int value);
    void setRange(int minimum, int maximum);
    // Whether the scale is drawn and how many divisions it has (at least one).
    void setScale(bool show, int tickCount);

    QSlider* slider() const { return m_slider; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

signals:
    void sliderPressed();
    void sliderReleased();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSlider* m_slider;
    int m_minimum = 0;
    int m_maximum = 99;
    bool m_showScale = true;
    int m_tickCount = 20;
};

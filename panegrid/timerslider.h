// One bar of the time line: a scale, the coloured line under it and a thumb that picks a value from 0 to the
// bar's range (3600 seconds of an hour, or 86400 seconds of a day).
#pragma once

#include <QFrame>
#include <QPoint>
#include <QRgb>

#include "panegrid_global.h"

class CShapeWidget;
class CTimerLine;

class PANEGRID_EXPORT CTimerSlider : public QFrame
{
    Q_OBJECT
public:
    explicit CTimerSlider(QWidget* parent = nullptr);
    ~CTimerSlider() override;

    // Creates the coloured line; hour mode 1 is the hour bar (minute scale), 0 the day bar (hour scale).
    void createLine(int range, int hourMode);
    void setColors(const QRgb* colours);
    // Stores the value only; the thumb stays where it is.
    void setValue(int value) { m_value = value; }
    int value() const { return m_value; }
    int range() const { return m_range; }
    bool isHourBar() const { return m_hourMode == 1; }
    bool isDragging() const;
    // Thumb's top-left; the value follows from its x.
    void setThumbPos(int x, int y);
    // The thumb's x for a value.
    int thumbXForValue(int value) const;

    CTimerLine* line() const { return m_line; }
    CShapeWidget* thumb() const { return m_thumb; }

signals:
    void sig_SliderMoved(int value);
    void sig_SliderReleased(int value);
    void sig_MouseDbCLick(int value);

public slots:
    void slot_BtnRelease(int x, int y);
    void slot_BtnMoved(int x, int y);
    // Moves the thumb for a value of the other bar; no signal.
    void slot_SetCurNum(int n);
    // A double-click at x of the line's pixels.
    void slot_MouseDbClice(int x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutLine(int right, int lineHeight);

    CTimerLine* m_line = nullptr;
    CShapeWidget* m_thumb = nullptr;
    int m_hourMode = 0;
    int m_leftBound = 0;
    int m_rightBound = 0;
    int m_thumbY = 0;
    bool m_needsLayout = false;
    bool m_laidOut = false;
    QPoint m_thumbPos;
    int m_range = 0;
    int m_value = 0;
    int m_thumbWidth = 0;
};

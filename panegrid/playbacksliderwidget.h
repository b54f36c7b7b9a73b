// The 24-hour time line: an hour bar over a day bar, the day's colour table (one colour per second) and the
// selected time.
#pragma once

#include <QFrame>
#include <QRgb>
#include <vector>

#include "panegrid_global.h"

class CTimerSlider;
class QWidget;

class PANEGRID_EXPORT CPlaybackSliderWidget : public QFrame
{
    Q_OBJECT
public:
    static const int kSecondsPerDay = 86400;

    explicit CPlaybackSliderWidget(QWidget* parent = nullptr);
    ~CPlaybackSliderWidget() override;

    // Copies 86400 colours (second i of the day at entry i); a null table is ignored.
    void SetTimerPeriod(const QRgb* colours);
    // Moves the cursor to a time of the day; ignored for a time after 24:00:00, a negative part, or while the
    // user holds a thumb. Emits nothing.
    void SetTimerSliderPose(short hour, short minute, short second);
    // Start = the selected time; end = 23:59:59.
    void GetSelectedTime(short& h1, short& m1, short& s1, short& h2, short& m2, short& s2) const;

    CTimerSlider* hourBar() const { return m_hourWidget; }
    CTimerSlider* dayBar() const { return m_dayWidget; }
    const QRgb* colours() const { return m_colours.data(); }

signals:
    void sig_SliderMoved();
    void sig_SliderDbClicked();

public slots:
    void slot_SliderMoved(int n);
    void slot_SliderReleased(int n);
    void slot_MouseDbClicked(int n);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateSelectedTime(CTimerSlider* bar, int n);
    void showHourColours();

    QWidget* m_widget = nullptr;
    CTimerSlider* m_hourWidget = nullptr;
    CTimerSlider* m_dayWidget = nullptr;
    std::vector<QRgb> m_colours;
    short m_hour = 0;
    short m_minute = 0;
    short m_second = 0;
};

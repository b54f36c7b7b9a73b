#ifndef STOREPLANTABLE_H
#define STOREPLANTABLE_H

#include "timesection.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

class CPictureButton;

// The recording schedule of one week: seven rows, Sunday to Saturday, over
// a 24-hour scale, each section painted as a bar, and at the end of each
// row a button that opens that day's section dialog. The plan page fills
// the week data and calls SetPaintRect; the data changes here only when a
// day dialog ends with OK.
class CStorePlanTable : public QWidget
{
    Q_OBJECT
public:
    // Where the scale of the background picture lies: 24 hours over
    // kScaleWidth pixels from x kScaleLeft; day d's row from y kRowTop + kRowHeight * d.
    enum { kScaleLeft = 36, kScaleWidth = 539, kRowTop = 27, kRowHeight = 30 };

    explicit CStorePlanTable(QWidget *parent = nullptr);

    // The week data for reading and writing; clear first fills it with zeros.
    WeekTimeData &GetTimeData(bool clear);
    // The bar of a section on day d; empty when it gets none (it is empty,
    // or shorter than a minute and too short to show).
    static QRect BarRect(int day, const TimeSection &section);
    QRect PaintedBar(int day, int section) const { return m_rects[day][section]; }
    CPictureButton *DayButton(int day) const { return m_dayButtons[day]; }
    // Opens day d's dialog modally; OK copies the edited week back.
    void EditDay(int day);

public slots:
    void SetPaintRect();
    void slot_OnSunClicked() { EditDay(0); }
    void slot_OnMonClicked() { EditDay(1); }
    void slot_OnTusClicked() { EditDay(2); }
    void slot_OnWedClicked() { EditDay(3); }
    void slot_OnThusClicked() { EditDay(4); }
    void slot_OnFriClicked() { EditDay(5); }
    void slot_OnSatClicked() { EditDay(6); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_background;
    QPixmap m_bar;
    CPictureButton *m_dayButtons[kWeekDays] = {};
    WeekTimeData m_week;
    QRect m_rects[kWeekDays][kDaySections];
};

#endif

#ifndef TIMESECT_H
#define TIMESECT_H

#include "timesection.h"

#include "widgets/titledialog.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QTime;
class QTimeEdit;

// The dialog that edits one day's six sections in whole minutes and can
// copy them to other days. It works on a copy of the whole week, written
// only when OK passes every section.
class CTimeSect : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CTimeSect(QWidget *parent = nullptr);
    ~CTimeSect() override;

    // Called in this order before the dialog runs.
    void SetDayData(const TimeSection sections[kDaySections]);
    void SetWeekBuffer(WeekTimeData *buffer, int day);

    // A section's end as stored: 23:59 with any second ends the day.
    static TimeSection NormalizeEnd(TimeSection section);

public slots:
    void slot_onBtnOk();
    void slot_onBtnCancel();
    void slot_CheckAll();
    void slot_buttonClicked(QAbstractButton *button);

private:
    struct Form;
    void EnableOtherDays();

    Form *m_ui;
    QButtonGroup *m_dayGroup = nullptr;
    TimeSection m_sections[kDaySections];
    int m_day = 0;
    WeekTimeData *m_week = nullptr;
    bool m_copy[kWeekDays] = {};
};

#endif

/*
 * Edits the start and end times of one day's sections and writes them to the days ticked below the
 * grid. SetDayData fills the time fields, then SetWeekBuffer names the week to write to and the
 * day being edited. Clicks on the day boxes and on the copy-all box keep m_copy in step with the
 * ticks on screen. OK checks the sections first and touches the week after that, so a refused or
 * cancelled edit leaves the caller's week as it was.
 */
#include "timesect.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "widgets/tipsdlg.h"
#include "widgets/typedtimeedit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
QString Tr(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key));
}

QTime ShownTime(int hour, int minute, int second)
{
    // The end of the day has no clock time of its own.
    if (hour >= 24)
        return QTime(23, 59, 59);
    // Numbers outside the clock's range give an invalid QTime, which SetDayData tests for.
    return QTime(hour, minute, second);
}
} // namespace

// Shortcuts to widgets that belong to their Qt parents; deleting the struct deletes none of them.
struct CTimeSect::Form
{
    QWidget *body = nullptr;
    QTimeEdit *begin[kDaySections] = {};
    QTimeEdit *end[kDaySections] = {};
    QCheckBox *days[kWeekDays] = {};
    QCheckBox *copyAll = nullptr;
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
};

CTimeSect::CTimeSect(QWidget *parent)
    : CTitleDialog(parent)
    , m_ui(new Form)
{
    Form &f = *m_ui;
    f.body = new QWidget(this);
    f.body->setObjectName(QStringLiteral("CTimeSect"));
    f.body->setFixedSize(450, 400);
    m_bodyLayout->addWidget(f.body);

    auto *column = new QVBoxLayout(f.body);
    auto *grid = new QGridLayout;
    auto *startHead = new QLabel(Tr("Config.StartTime"), f.body);
    auto *stopHead = new QLabel(Tr("Config.StopTime"), f.body);
    grid->addWidget(startHead, 0, 1);
    grid->addWidget(stopHead, 0, 2);
    for (int s = 0; s < kDaySections; ++s) {
        grid->addWidget(new QLabel(CInitLanguage::Translate(QStringLiteral("Config.Sect_%1").arg(s + 1)), f.body),
                        s + 1, 0);
        f.begin[s] = new CTypedTimeEdit(f.body);
        f.begin[s]->setObjectName(QStringLiteral("m_edbeg%1").arg(s + 1));
        f.end[s] = new CTypedTimeEdit(f.body);
        f.end[s]->setObjectName(QStringLiteral("m_edend%1").arg(s + 1));
        for (QTimeEdit *edit : {f.begin[s], f.end[s]})
            edit->setDisplayFormat(QStringLiteral("HH:mm"));
        grid->addWidget(f.begin[s], s + 1, 1);
        grid->addWidget(f.end[s], s + 1, 2);
    }
    column->addLayout(grid);

    // Index 0 is Sunday, as in WeekTimeData, because the index becomes the button id and the index
    // into m_copy.
    static const char *const kDayKeys[kWeekDays] = {"Config.Sunday",   "Config.Monday", "Config.Tuesday",
                                                    "Config.Wednessday", "Config.Thursday", "Config.Friday",
                                                    "Config.Satday"};
    m_dayGroup = new QButtonGroup(this);
    // A button group is exclusive by default, which would allow one ticked day at a time.
    m_dayGroup->setExclusive(false);
    auto *dayGrid = new QGridLayout;
    for (int d = 0; d < kWeekDays; ++d) {
        f.days[d] = new QCheckBox(Tr(kDayKeys[d]), f.body);
        f.days[d]->setObjectName(QStringLiteral("m_ckDay%1").arg(d));
        m_dayGroup->addButton(f.days[d], d);
        // Four boxes to a row: day 5 lands in row 1, column 1. Days 4 to 6 leave column 3 of that
        // row free for the copy-all box.
        dayGrid->addWidget(f.days[d], d / 4, d % 4);
    }
    f.copyAll = new QCheckBox(Tr("Config.CopyAll"), f.body);
    f.copyAll->setObjectName(QStringLiteral("m_ckCopyAll"));
    dayGrid->addWidget(f.copyAll, 1, 3);
    column->addLayout(dayGrid);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    f.ok = new QPushButton(Tr("OK"), f.body);
    f.ok->setObjectName(QStringLiteral("m_btnOk"));
    f.cancel = new QPushButton(Tr("Cancel"), f.body);
    f.cancel->setObjectName(QStringLiteral("m_btnCancel"));
    CAppContext *context = CAppContext::GetInstance();
    for (QPushButton *b : {f.ok, f.cancel}) {
        int width = 0, height = 0;
        b->setStyleSheet(context->ButtonStyleSheet(QStringLiteral("Login_Operate_Btn"), &width, &height, false, false));
        // Without a usable size from the skin the button keeps its natural size.
        if (width > 0 && height > 0)
            b->setFixedSize(width, height);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);

    connect(f.ok, &QPushButton::clicked, this, &CTimeSect::slot_onBtnOk);
    connect(f.cancel, &QPushButton::clicked, this, &CTimeSect::slot_onBtnCancel);
    // Only the user's click: slot_buttonClicked sets the box itself.
    connect(f.copyAll, &QCheckBox::clicked, this, &CTimeSect::slot_CheckAll);
    connect(m_dayGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &CTimeSect::slot_buttonClicked);
}

CTimeSect::~CTimeSect()
{
    delete m_ui;
}

void CTimeSect::SetDayData(const TimeSection sections[kDaySections])
{
    for (int s = 0; s < kDaySections; ++s) {
        // A copy, since its fields may be rewritten: an end of 24:00:00 becomes 23:59:59 here, and
        // NormalizeEnd turns it back into 24:00:00 on OK.
        TimeSection section = sections[s];
        const QTime begin = ShownTime(section.startHour, section.startMinute, section.startSecond);
        const QTime end = ShownTime(section.endHour, section.endMinute, section.endSecond);
        if (begin.isValid())
            section.startHour = begin.hour(), section.startMinute = begin.minute(), section.startSecond = begin.second();
        if (end.isValid())
            section.endHour = end.hour(), section.endMinute = end.minute(), section.endSecond = end.second();
        m_sections[s] = section;
        // An invalid time shows as 00:00, while m_sections keeps the numbers as they came until OK
        // replaces them.
        m_ui->begin[s]->setTime(begin.isValid() ? begin : QTime(0, 0));
        m_ui->end[s]->setTime(end.isValid() ? end : QTime(0, 0));
    }
}

void CTimeSect::SetWeekBuffer(WeekTimeData *buffer, int day)
{
    if (day < 0 || day >= kWeekDays)
        day = 0;
    // Kept by pointer and written in slot_onBtnOk, so the buffer must live until the dialog is
    // done.
    m_week = buffer;
    m_day = day;
    // The edited day is ticked and locked, as OK writes it in any case. setChecked does not emit
    // clicked, so its mark is set by hand below.
    m_ui->days[day]->setChecked(true);
    m_ui->days[day]->setEnabled(false);
    m_copy[day] = true;
    EnableOtherDays();
}

void CTimeSect::EnableOtherDays()
{
    for (int d = 0; d < kWeekDays; ++d) {
        if (d != m_day)
            m_ui->days[d]->setEnabled(true);
    }
}

TimeSection CTimeSect::NormalizeEnd(TimeSection section)
{
    // The seconds are ignored: 23:59:00 and 23:59:59 both become 24:00:00, so the last minute
    // belongs to the section. An end of 23:58:59 stays as it is.
    if (section.endHour == 23 && section.endMinute == 59) {
        section.endHour = 24;
        section.endMinute = 0;
        section.endSecond = 0;
    }
    return section;
}

void CTimeSect::slot_buttonClicked(QAbstractButton *button)
{
    // The group answers -1 for a button it does not hold, which must not index m_copy.
    const int day = m_dayGroup->id(button);
    if (day < 0 || day >= kWeekDays)
        return;
    m_copy[day] = button->isChecked();
    if (!button->isChecked()) {
        // One unticked day ends the copy-all state, but the marks of the other days stay.
        m_ui->copyAll->setChecked(false);
        return;
    }
    // The copy-all box ticks itself once the last missing day is ticked by hand. The edited day
    // counts too, as SetWeekBuffer has marked it.
    bool all = true;
    for (bool marked : m_copy)
        all = all && marked;
    m_ui->copyAll->setChecked(all);
}

void CTimeSect::slot_CheckAll()
{
    const bool on = m_ui->copyAll->isChecked();
    for (int d = 0; d < kWeekDays; ++d) {
        // The edited day stays ticked and marked, also when copy-all is switched off.
        if (d == m_day)
            continue;
        m_ui->days[d]->setChecked(on);
        m_copy[d] = on;
    }
    EnableOtherDays();
}

void CTimeSect::slot_onBtnOk()
{
    // Collected apart from m_sections, so that a bad fifth section does not leave the first four
    // applied.
    TimeSection edited[kDaySections];
    for (int s = 0; s < kDaySections; ++s) {
        const QTime begin = m_ui->begin[s]->time();
        const QTime end = m_ui->end[s]->time();
        // Equal times pass and usually give an empty section, such as 00:00 to 00:00. The clock
        // times are compared before NormalizeEnd: 23:59:00 to 23:59:00 passes and is stored as
        // 23:59 to 24:00, one minute long.
        if (begin > end) {
            TipsDlg tips(this);
            tips.ShowTip(Tr("Config.tip.The begin time should smaller than the end time"), Tr("Prompt"), true);
            return;
        }
        TimeSection section;
        section.startHour = begin.hour();
        section.startMinute = begin.minute();
        section.startSecond = begin.second();
        section.endHour = end.hour();
        section.endMinute = end.minute();
        section.endSecond = end.second();
        edited[s] = NormalizeEnd(section);
    }
    for (int s = 0; s < kDaySections; ++s)
        m_sections[s] = edited[s];
    // Without a week buffer the result stays in m_sections, and the dialog still closes as
    // accepted.
    if (m_week) {
        m_copy[m_day] = true;
        // With day 1 edited and days 3 and 5 ticked, the sections go to days 1, 3 and 5; the other
        // days keep their own.
        for (int d = 0; d < kWeekDays; ++d) {
            if (!m_copy[d])
                continue;
            for (int s = 0; s < kDaySections; ++s)
                m_week->day[d][s] = m_sections[s];
        }
    }
    accept();
}

void CTimeSect::slot_onBtnCancel()
{
    reject();
}

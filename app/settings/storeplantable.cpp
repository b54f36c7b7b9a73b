/*
 * Draws the week's recording sections as bars over a background picture and opens a dialog to edit
 * one day at a time. The times live in m_week, while painting uses only the rectangles in m_rects,
 * so SetPaintRect has to follow a change to m_week, including one made through the reference from
 * GetTimeData. Day 0 is Sunday throughout.
 */
#include "storeplantable.h"

#include "timesect.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "widgets/picturebutton.h"
#include "debugout.h"

#include <QDebug>
#include <QPainter>

namespace {
const int kDaySeconds = 86400;
}

CStorePlanTable::CStorePlanTable(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(650, 265);
    CAppContext *context = CAppContext::GetInstance();
    if (!m_background.load(context->IconFile(QStringLiteral("storeplanback"))))
        qCDebug(UiLog) << "back picture error!";
    m_bar.load(context->IconFile(QStringLiteral("color_Line")));

    using Slot = void (CStorePlanTable::*)();
    // The order must match the day numbers, as button d sits on row d and opens that day;
    // kDayNames in paintEvent follows the same order.
    static const Slot kSlots[kWeekDays] = {
        &CStorePlanTable::slot_OnSunClicked, &CStorePlanTable::slot_OnMonClicked, &CStorePlanTable::slot_OnTusClicked,
        &CStorePlanTable::slot_OnWedClicked, &CStorePlanTable::slot_OnThusClicked, &CStorePlanTable::slot_OnFriClicked,
        &CStorePlanTable::slot_OnSatClicked};
    for (int d = 0; d < kWeekDays; ++d) {
        auto *button = new CPictureButton(this);
        button->setObjectName(QStringLiteral("m_btnDay%1").arg(d));
        context->StyleButton(button, QStringLiteral("UIInside_Operate_MiniChk"));
        button->setText(CInitLanguage::Translate(QStringLiteral("Config.Set")));
        button->move(582, 35 + kRowHeight * d);
        connect(button, &QAbstractButton::clicked, this, kSlots[d]);
        m_dayButtons[d] = button;
    }
    m_week = WeekTimeData();
}

WeekTimeData &CStorePlanTable::GetTimeData(bool clear)
{
    if (clear)
        m_week = WeekTimeData();
    return m_week;
}

QRect CStorePlanTable::BarRect(int day, const TimeSection &section)
{
    // Stored schedules may hold anything: only the day's own span is drawn.
    const int start = qBound(0, section.StartSeconds(), kDaySeconds);
    const int end = qBound(0, section.EndSeconds(), kDaySeconds);
    // Covers unused sections as well as those whose end lies before their start, such as 79200 to
    // 21600.
    if (start >= end)
        return QRect();
    // Multiplying before dividing keeps the integer result useful: noon, 43200, lands at half of
    // kScaleWidth, whereas 43200 / 86400 on its own would be 0.
    const int x = kScaleLeft + start * kScaleWidth / kDaySeconds;
    int width = (end - start) * kScaleWidth / kDaySeconds;
    // A section of 60 seconds or more stays visible as at least one pixel; a shorter one that
    // rounds to 0 gets no bar.
    if (width == 0 && end - start > 59)
        width = 1;
    if (width == 0)
        return QRect();
    return QRect(x, kRowTop + kRowHeight * day, width, kRowHeight);
}

void CStorePlanTable::SetPaintRect()
{
    for (int d = 0; d < kWeekDays; ++d) {
        for (int s = 0; s < kDaySections; ++s)
            m_rects[d][s] = BarRect(d, m_week.day[d][s]);
    }
    update();
}

void CStorePlanTable::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_background.isNull())
        painter.drawPixmap(0, 0, m_background);
    static const char *const kDayNames[kWeekDays] = {"Sys.Sun.", "Sys.Mon.", "Sys.Tue.", "Sys.Wed.",
                                                     "Sys.Thur.", "Sys.Fri.", "Sys.Sat."};
    painter.setPen(Qt::gray);
    for (int d = 0; d < kWeekDays; ++d)
        painter.drawText(QRect(1, 28 + kRowHeight * d, 35, kRowHeight), Qt::AlignCenter,
                         CInitLanguage::Translate(QLatin1String(kDayNames[d])));
    // Without the bar picture, the background and day names are still drawn.
    if (m_bar.isNull())
        return;
    for (int d = 0; d < kWeekDays; ++d) {
        for (int s = 0; s < kDaySections; ++s) {
            if (m_rects[d][s].width() > 0)
                painter.drawPixmap(m_rects[d][s], m_bar);
        }
    }
}

void CStorePlanTable::EditDay(int day)
{
    if (day < 0 || day >= kWeekDays)
        return;
    CTimeSect dialog(this);
    dialog.SetDayData(m_week.day[day]);
    // The dialog is given a copy, so anything but Accepted leaves m_week untouched.
    WeekTimeData edited = m_week;
    dialog.SetWeekBuffer(&edited, day);
    if (dialog.exec() == QDialog::Accepted) {
        m_week = edited;
        SetPaintRect();
    }
    update();
}

/*
 * Keeps two bars on one selected time: an hour bar of 3600 seconds above a day bar of 86400. A
 * user's move on either bar reaches updateSelectedTime, which stores the parts of the time and
 * passes the position to the other bar; a release does the same and then tells the host. The
 * colour table is kept here, and the hour bar gets the 3600 entries of the selected hour, so a
 * change of hour has to hand it another part of the table.
 */
#include "playbacksliderwidget.h"

#include <QDebug>
#include <QVBoxLayout>
#include <cstring>

#include "timerslider.h"
#include "panelog.h"

CPlaybackSliderWidget::CPlaybackSliderWidget(QWidget* parent)
    : QFrame(parent)
{
    if (objectName().isEmpty())
        setObjectName("CPlaybackSliderWidget");
    resize(827, 184);
    setMaximumHeight(184);
    setStyleSheet(QString());
    setWindowTitle("Form");
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName("verticalLayout_2");
    outer->setContentsMargins(0, 0, 0, 0);
    m_widget = new QWidget(this);
    m_widget->setObjectName("m_widget");
    m_widget->setStyleSheet(QString());
    auto* inner = new QVBoxLayout(m_widget);
    inner->setObjectName("verticalLayout");
    inner->setSpacing(0);
    inner->setContentsMargins(9, 0, 9, 0);
    m_hourWidget = new CTimerSlider(m_widget);
    m_hourWidget->setObjectName("m_hourWidget");
    m_hourWidget->setStyleSheet(QString());
    inner->addWidget(m_hourWidget);
    m_dayWidget = new CTimerSlider(m_widget);
    m_dayWidget->setObjectName("m_dayWidget");
    m_dayWidget->setStyleSheet(QString());
    inner->addWidget(m_dayWidget);
    outer->addWidget(m_widget);

    // Every byte 128: every second reads as grey.
    m_colours.resize(kSecondsPerDay);
    // memset works here because the four bytes of the QRgb are equal: each entry becomes
    // 0x80808080, alpha included.
    std::memset(m_colours.data(), 128, m_colours.size() * sizeof(QRgb));
    m_hourWidget->createLine(3600, 1);
    m_dayWidget->createLine(kSecondsPerDay, 0);
    SetTimerPeriod(m_colours.data());

    for (CTimerSlider* bar : {m_hourWidget, m_dayWidget}) {
        connect(bar, &CTimerSlider::sig_SliderMoved, this, &CPlaybackSliderWidget::slot_SliderMoved);
        connect(bar, &CTimerSlider::sig_SliderReleased, this, &CPlaybackSliderWidget::slot_SliderReleased);
    }
    connect(m_hourWidget, &CTimerSlider::sig_MouseDbCLick, this, &CPlaybackSliderWidget::slot_MouseDbClicked);
    connect(m_dayWidget, &CTimerSlider::sig_MouseDbCLick, this, &CPlaybackSliderWidget::slot_MouseDbClicked);
}

CPlaybackSliderWidget::~CPlaybackSliderWidget()
{
    qCDebug(PaneGridLog) << "~CPlaybackSliderWidget";
}

void CPlaybackSliderWidget::resizeEvent(QResizeEvent* event)
{
    qCDebug(PaneGridLog) << "rect----" << geometry();
    QFrame::resizeEvent(event);
}

void CPlaybackSliderWidget::showHourColours()
{
    // The last hour starts at entry 23 * 3600 = 82800 and ends at 86399; an hour of 24 would point
    // past the table.
    const int h = m_hour >= 24 ? 23 : m_hour;
    m_hourWidget->setColors(m_colours.data() + size_t(h) * 3600);
}

void CPlaybackSliderWidget::SetTimerPeriod(const QRgb* colours)
{
    if (!colours)
        return;
    // The constructor passes the table itself, which needs no copy, and memcpy must not get
    // overlapping ranges.
    if (colours != m_colours.data())
        std::memcpy(m_colours.data(), colours, m_colours.size() * sizeof(QRgb));
    m_dayWidget->setColors(m_colours.data());
    showHourColours();
}

void CPlaybackSliderWidget::updateSelectedTime(CTimerSlider* bar, int n)
{
    if (bar == m_dayWidget) {
        // The bar's right end, 86400, counts as the last second, 86399, so the hour stays within
        // 0..23. Position 45296 gives 12:34:56.
        const int t = qBound(0, n == kSecondsPerDay ? kSecondsPerDay - 1 : n, kSecondsPerDay - 1);
        if (t / 3600 != m_hour) {
            m_hour = short(t / 3600);
            showHourColours();
        }
        m_minute = short((t % 3600) / 60);
        m_second = short(t % 60);
        m_hourWidget->slot_SetCurNum(n);
    } else if (bar == m_hourWidget) {
        // The hour bar moves within the hour, so m_hour stays; 3600 counts as 59:59, not as the
        // next hour.
        const int t = qBound(0, n == 3600 ? 3599 : n, 3599);
        m_minute = short(t / 60);
        m_second = short(t % 60);
        m_dayWidget->slot_SetCurNum(n);
    }
}

void CPlaybackSliderWidget::slot_SliderMoved(int n)
{
    // sender() tells which bar moved. Without a sender, as in a direct call, nothing changes.
    updateSelectedTime(qobject_cast<CTimerSlider*>(sender()), n);
}

void CPlaybackSliderWidget::slot_SliderReleased(int n)
{
    updateSelectedTime(qobject_cast<CTimerSlider*>(sender()), n);
    // Sent after the update, so a receiver that calls GetSelectedTime gets the new time.
    emit sig_SliderMoved();
}

void CPlaybackSliderWidget::slot_MouseDbClicked(int)
{
    emit sig_SliderDbClicked();
}

void CPlaybackSliderWidget::GetSelectedTime(short& h1, short& m1, short& s1, short& h2, short& m2, short& s2) const
{
    h1 = m_hour;
    m1 = m_minute;
    s1 = m_second;
    h2 = 23;
    m2 = 59;
    s2 = 59;
}

void CPlaybackSliderWidget::SetTimerSliderPose(short hour, short minute, short second)
{
    if (hour < 0 || minute < 0 || second < 0)
        return;
    const int t = hour * 3600 + minute * 60 + second;
    if (t > kSecondsPerDay || m_hourWidget->isDragging() || m_dayWidget->isDragging())
        return;
    // The day bar goes first because it settles the hour and its colours. For 01:02:03 it gets
    // 3723, and the hour bar's step then works with 123.
    updateSelectedTime(m_dayWidget, t);
    m_dayWidget->setValue(t);
    updateSelectedTime(m_hourWidget, minute * 60 + second);
}

#include "rollingsubtitles.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTimerEvent>

CRollingSubtitles::CRollingSubtitles(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(QString(112, QLatin1Char(' ')), this))
{
    m_label->adjustSize();
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // No Qt parent: the widget owns it and it goes before the label does.
    m_animation.reset(new QPropertyAnimation(m_label, "geometry"));
    layoutRun();
    connect(this, &CRollingSubtitles::sig_nextItem, this, &CRollingSubtitles::slot_nextItem);
}

CRollingSubtitles::~CRollingSubtitles()
{
    if (m_restartTimer != 0)
        stopRolling();
}

void CRollingSubtitles::startRolling()
{
    m_animation->start();
    m_restartTimer = startTimer(restartPeriod());
}

void CRollingSubtitles::stopRolling()
{
    m_animation->stop();
    if (m_restartTimer != 0)
        killTimer(m_restartTimer);
    m_restartTimer = 0;
}

void CRollingSubtitles::slot_nextItem()
{
}

void CRollingSubtitles::layoutRun()
{
    // A running animation moves the label at every change of its values: it
    // is stopped first, so the label keeps the size it was given.
    const bool running = m_restartTimer != 0;
    if (running)
        stopRolling();
    const QSize label = m_label->size();
    m_runLength = width() + label.width();
    m_animation->setDuration(m_runLength * 10);
    const QRect start(width(), (height() - label.height()) / 2, label.width(), label.height());
    m_animation->setStartValue(start);
    m_animation->setEndValue(start.translated(-m_runLength, 0));
    // A running marquee takes the new values at once, from the right edge.
    if (running)
        startRolling();
}

void CRollingSubtitles::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_restartTimer || m_restartTimer == 0) {
        QWidget::timerEvent(event);
        return;
    }
    emit sig_nextItem();
    // The run is laid out again for the text just put in, so a line wider
    // than the last one runs whole instead of being cut to the old width.
    // It restarts the run and the timer, whose period follows the new length.
    m_label->adjustSize();
    layoutRun();
}

void CRollingSubtitles::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton)
        emit sig_mousePress();
    QWidget::mousePressEvent(event);
}

void CRollingSubtitles::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRun();
}

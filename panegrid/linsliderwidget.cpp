/*
 * Paints a scale and lays a real QSlider along its base line. The slider holds the value, while
 * the range is also kept here for the end labels. Both are placed in paintEvent from the current
 * width, so they stay aligned after a resize.
 */
#include "linsliderwidget.h"

#include <QPainter>
#include <QSlider>

CLinSliderWidget::CLinSliderWidget(QWidget* parent)
    : QWidget(parent)
    , m_slider(new QSlider(this))
{
    m_slider->setOrientation(Qt::Horizontal);
    m_slider->setObjectName("slider");
    m_minimum = m_slider->minimum();
    m_maximum = m_slider->maximum();
    connect(m_slider, &QSlider::sliderReleased, this, &CLinSliderWidget::sliderReleased);
    connect(m_slider, &QSlider::sliderPressed, this, &CLinSliderWidget::sliderPressed);
}

int CLinSliderWidget::value() const
{
    return m_slider->value();
}

void CLinSliderWidget::setValue(int value)
{
    m_slider->setValue(value);
}

void CLinSliderWidget::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_slider->setRange(minimum, maximum);
}

void CLinSliderWidget::setScale(bool show, int tickCount)
{
    m_showScale = show;
    // paintEvent divides by this count, so it must never be zero.
    m_tickCount = qMax(1, tickCount);
    update();
}

void CLinSliderWidget::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int y = height() / 2 - 10;
    int right = w - 16;
    if (m_showScale) {
        QPainter p(this);
        p.setPen(Qt::black);
        // Whole pixels only: at width 400 with 20 divisions a step is 18, the last tick falls at
        // 376, and the slider becomes 360 wide to match.
        const int step = (w - 32) / m_tickCount;
        const int labelStep = (m_maximum - m_minimum) / m_tickCount;
        for (int i = 0; i <= m_tickCount; ++i) {
            const int x = 16 + i * step;
            const bool end = i == 0 || i == m_tickCount;
            p.drawLine(x, y - (end ? 10 : 5), x, y);
            if (end)
                p.drawText(QRect(x - 18, y - 20, 35, 20), Qt::AlignCenter, QString::number(i * labelStep));
            right = x;
        }
        p.drawLine(16, y, right, y);
    }
    // A very narrow widget would give a negative width, hence the lower bound of zero.
    m_slider->setGeometry(16, y, qMax(0, right - 16), m_slider->height());
}

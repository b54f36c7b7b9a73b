/*
 * Builds the volume pop-up: a menu whose layout holds one fixed-height slider that takes no focus
 * by tab or click.
 */
#include "voicecontrol.h"

#include <QSlider>
#include <QVBoxLayout>

CVoiceControl::CVoiceControl()
    : QMenu(nullptr)
    , m_slider(new QSlider(Qt::Vertical, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_slider->setFixedHeight(100);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setRange(1, 10);
    layout->addWidget(m_slider);
}

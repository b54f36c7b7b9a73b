// Pop-up menu holding a vertical volume slider (1 to 10).
#pragma once

#include <QMenu>

#include "panegrid_global.h"

class QSlider;

class PANEGRID_EXPORT CVoiceControl : public QMenu
{
public:
    CVoiceControl();

    QSlider* Slider() const { return m_slider; }

private:
    QSlider* m_slider;
};

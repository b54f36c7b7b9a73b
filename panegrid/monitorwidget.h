// A live pane: title bar shown, no buttons of its own.
#pragma once

#include "videowidget.h"

class PANEGRID_EXPORT CMonitorWidget : public CVideoWidget
{
    Q_OBJECT
public:
    CMonitorWidget(QWidget* parent, int paneIndex);

protected slots:
    void slot_resetWnd() override;
};

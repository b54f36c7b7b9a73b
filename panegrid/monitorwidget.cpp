/*
 * Shows a live pane's title bar from construction and leaves resetting to the base class.
 */
#include "monitorwidget.h"

CMonitorWidget::CMonitorWidget(QWidget* parent, int paneIndex)
    : CVideoWidget(parent, paneIndex)
{
    TitleBar()->show();
}

void CMonitorWidget::slot_resetWnd()
{
    CVideoWidget::slot_resetWnd();
}

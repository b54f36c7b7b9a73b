#include "toolsmorewidget.h"

CToolsMoreWidget::CToolsMoreWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CToolsMoreWidget"));
}

void CToolsMoreWidget::OnActiveWndChanged(int) {}
void CToolsMoreWidget::slot_ShowEmap() {}
void CToolsMoreWidget::slot_ShowAlarmPaneGrid() { emit sig_showAlarmPaneGrid(); }
void CToolsMoreWidget::slot_ChangeStoragePlan(bool) {}
void CToolsMoreWidget::slot_ChangeBackUpBtn() {}
void CToolsMoreWidget::BuildUi() {}

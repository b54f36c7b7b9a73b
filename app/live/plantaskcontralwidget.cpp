#include "plantaskcontralwidget.h"

#include "tourplanlist.h"

CPlanTaskContralWidget::CPlanTaskContralWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CPlanTaskContralWidget"));
    m_list = new CTourPlanList(this);
}

void CPlanTaskContralWidget::showEvent(QShowEvent *event)
{
    m_list->slot_itemUpdate();
    QWidget::showEvent(event);
}

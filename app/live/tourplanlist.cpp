#include "tourplanlist.h"

#include "tourplanlistitem.h"

CTourPlanList::CTourPlanList(QWidget *parent)
    : CMyCtrlList(parent)
{
}

CTourPlanListItem *CTourPlanList::Entry(int index) const
{
    return qobject_cast<CTourPlanListItem *>(item(index));
}

void CTourPlanList::slot_itemUpdate() {}
void CTourPlanList::slot_changeTourPlan(int, bool) {}
void CTourPlanList::StopRunning() {}

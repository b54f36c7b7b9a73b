/*
 * Mirrors the monitor scheme's tasks as list entries and turns their switches into commands for
 * the project command handler. Entries and tasks are matched by position, kept in the entry's
 * user-role data, so the positions hold only while the scheme's order stays as it was at the last
 * rebuild. A click arrives as a position and a state, and other plans are stopped before the
 * chosen one starts.
 */
#include "tourplanlist.h"

#include "tourplanlistitem.h"

#include "core/appcontext.h"
#include "data/datamanager.h"
#include "tours/processmonitorproject.h"
#include "tours/projectcommandhandler.h"
#include "tours/xmlmonitorscheme.h"

CTourPlanList::CTourPlanList(QWidget *parent)
    : CMyCtrlList(parent)
{
}

CTourPlanListItem *CTourPlanList::Entry(int index) const
{
    return qobject_cast<CTourPlanListItem *>(item(index));
}

void CTourPlanList::slot_itemUpdate()
{
    CDataManager *dm = CDataManager::GetInstance();
    if (!dm->HasRight(RightMonitorPlan))
        return;
    while (count() > 0)
        removeAt(count() - 1);
    XMLMonitorScheme *scheme = dm->GetMonitorScheme();
    if (!scheme)
        return;
    const QByteArray running = CAppContext::GetInstance()->m_runState.monitorTaskName;
    int position = 0;
    for (XMLTask *task = scheme->FirstTask(); task; task = scheme->NextTask(), ++position) {
        CTourPlanListItem *entry = new CTourPlanListItem(this);
        entry->SetCaption(task->GetName());
        // SetRunning is silent, so a rebuild marks the running plan without starting it again.
        if (!running.isEmpty() && running == QByteArray(task->GetName()))
            entry->SetRunning(true);
        entry->setData(Qt::UserRole, position);
        connect(entry, &CTourPlanListItem::sig_TourChanged, this, &CTourPlanList::slot_changeTourPlan);
        addItem(entry);
    }
}

void CTourPlanList::StopRunning()
{
    CProjectCommandHandler::GetInstance()->StopTask();
}

void CTourPlanList::slot_changeTourPlan(int index, bool on)
{
    if (!on) {
        StopRunning();
        return;
    }
    bool stopped = false;
    for (int i = 0; i < count(); ++i) {
        CTourPlanListItem *entry = Entry(i);
        // The clicked entry's switch is already on, so it is passed over; the others are cleared
        // silently and do not call back into this slot.
        if (!entry || entry->data(Qt::UserRole).toInt() == index || !entry->IsRunning())
            continue;
        entry->SetRunning(false);
        StopRunning();
        stopped = true;
    }
    // A plan started under a name no entry shows still runs: the runner takes no task while its thread runs.
    CProcessMonitorProject *runner = CProjectCommandHandler::GetInstance()->GetRunner();
    if (!stopped && (runner->isRunning() || CAppContext::GetInstance()->m_runState.monitorPlanRunning.load()))
        StopRunning();

    XMLMonitorScheme *scheme = CDataManager::GetInstance()->GetMonitorScheme();
    XMLTask *task = nullptr;
    if (scheme) {
        int position = 0;
        // Index 2 takes two steps and ends on the third task; with two tasks the walk ends at
        // null. A negative index takes no step and would yield the first task, hence the extra
        // test below.
        for (task = scheme->FirstTask(); task && position < index; task = scheme->NextTask())
            ++position;
    }
    if (!task || index < 0) {
        // The task is gone from the scheme: nothing runs, so the switch must not say otherwise.
        for (int i = 0; i < count(); ++i) {
            CTourPlanListItem *entry = Entry(i);
            if (entry && entry->data(Qt::UserRole).toInt() == index)
                entry->SetRunning(false);
        }
        return;
    }
    CProjectCommandHandler::GetInstance()->RunTask(task, true);
}

/*
 * Keeps a working task beside each list entry, so edits stay in the list until they are stored.
 * The map m_tasks owns those tasks, keyed by entry pointer. LoadTasks fills it from the monitor
 * scheme, onSaveTasks copies it back and writes the file, and removeItem drops an entry together
 * with its stored task. An id of -1 marks a task the scheme does not hold yet; it decides between
 * adding and updating, and whether a delete touches the scheme.
 */
#include "monitortasklist.h"

#include "tourprompt.h"
#include "xmlmonitorscheme.h"
#include "xmltask.h"

#include "core/initlanguage.h"
#include "core/operationlog.h"
#include "data/datamanager.h"
#include "widgets/mylistitem.h"

CMonitorTaskList::CMonitorTaskList(QWidget *parent) : CListManageBase(parent)
{
    LoadTasks();
}

CMonitorTaskList::~CMonitorTaskList() = default;

CMyListItem *CMonitorTaskList::createItem(const QString &name)
{
    CMyListItem *entry = CListManageBase::createItem(name);
    if (!entry)
        return nullptr;
    auto task = std::make_unique<XMLTask>(
        -1, CInitLanguage::Translate(QStringLiteral("Monitor.New Task")).toUtf8().constData(), 0);
    task->SetWindowCount(1);
    m_tasks[entry] = std::move(task);
    return entry;
}

void CMonitorTaskList::LoadTasks()
{
    XMLMonitorScheme *scheme = CDataManager::GetInstance()->GetMonitorScheme();
    if (!scheme)
        return;
    for (XMLTask *stored = scheme->FirstTask(); stored; stored = scheme->NextTask()) {
        // createItem puts a new task with id -1 in the map; the assignment below frees it and puts
        // the stored task's copy in its place.
        auto copy = std::make_unique<XMLTask>(0, "", 0);
        copy->CopyFrom(stored);
        if (CMyListItem *entry = createItem(QString::fromUtf8(stored->GetName())))
            m_tasks[entry] = std::move(copy);
    }
}

XMLTask *CMonitorTaskList::Task(const CMyListItem *entry) const
{
    const auto it = m_tasks.find(entry);
    return it == m_tasks.end() ? nullptr : it->second.get();
}

// Climbs from the entry's parent to the nearest CMonitorTaskList; null, or an entry outside such a
// list, gives null.
XMLTask *CMonitorTaskList::TaskOf(const CMyListItem *entry)
{
    for (QWidget *w = entry ? entry->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *list = qobject_cast<CMonitorTaskList *>(w))
            return list->Task(entry);
    }
    return nullptr;
}

void CMonitorTaskList::setCurrentItemText(const QString &text)
{
    if (CMyListItem *entry = currentItem())
        entry->SetItemText(text);
}

void CMonitorTaskList::removeItem(CMyListItem *entry)
{
    if (!entry)
        return;
    XMLTask *task = Task(entry);
    XMLMonitorScheme *scheme = CDataManager::GetInstance()->GetMonitorScheme();
    // A task with id -1 has nothing in the scheme to delete, so it skips the running check and the
    // log, and only its entry goes.
    if (task && scheme && task->GetId() != -1) {
        if (IsRunningTour(task->GetName())) {
            ShowTourPrompt(this, QStringLiteral("Tip.Please first stop the task!"));
            return;
        }
        const QString name = QString::fromUtf8(task->GetName());
        scheme->DeleteTask(task->GetId());
        // Only a change that reached the file is logged; memory keeps it
        // either way, and the next save writes it.
        if (scheme->Save() != 0)
            ShowTourPrompt(this, QStringLiteral("Tip.Saving the tours failed!"));
        else
            PostOperationLog(CInitLanguage::Translate(QStringLiteral("Tip.Del monitor task"))
                             + QStringLiteral("[%1]").arg(name));
    }
    m_tasks.erase(entry);
    CMyCtrlList::removeItem(entry);
}

int CMonitorTaskList::onSaveTasks()
{
    XMLMonitorScheme *scheme = CDataManager::GetInstance()->GetMonitorScheme();
    if (!scheme)
        return 0;
    bool refused = false;
    for (CMyListItem *entry : items()) {
        XMLTask *task = Task(entry);
        if (!task)
            continue;
        // An id the scheme no longer finds is handled like -1: the task is added again rather than
        // lost.
        if (XMLTask *stored = task->GetId() != -1 ? scheme->FindTask(task->GetId()) : nullptr) {
            stored->CopyFrom(task);
            continue;
        }
        auto *copy = new XMLTask(0, "", 0);
        copy->CopyFrom(task);
        // The scheme owns the copy only when AddTask returns 0.
        if (scheme->AddTask(copy) != 0) {
            delete copy;
            refused = true;
            continue;
        }
        // Taking over the id lets the next save find the stored task and update it; with -1 kept,
        // each save would add another.
        task->SetId(copy->GetId());
    }
    if (refused)
        ShowTourPrompt(this, QStringLiteral("Tip.Create task failed!"));
    const int result = scheme->Save();
    if (result != 0)
        ShowTourPrompt(this, QStringLiteral("Tip.Saving the tours failed!"));
    return result;
}

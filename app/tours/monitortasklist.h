#ifndef MONITORTASKLIST_H
#define MONITORTASKLIST_H

#include "widgets/listmanagebase.h"

#include <map>
#include <memory>

class XMLTask;

// The list of tours: one entry per stored task, each holding its own copy
// that the tour editor edits. The stored task changes only when the editor
// saves the current entry or the list stores all entries.
class CMonitorTaskList : public CListManageBase
{
    Q_OBJECT

public:
    explicit CMonitorTaskList(QWidget *parent = nullptr);
    ~CMonitorTaskList() override;

    // A new entry holding a new task (id -1, one empty window).
    CMyListItem *createItem(const QString &name) override;
    void LoadTasks();

    // The task copy an entry of this list holds; null for none.
    XMLTask *Task(const CMyListItem *entry) const;
    // The same for an entry of any tour list (found through its parents).
    static XMLTask *TaskOf(const CMyListItem *entry);

public slots:
    void setCurrentItemText(const QString &text);
    void removeItem(CMyListItem *entry) override;
    int onSaveTasks();

private:
    std::map<const CMyListItem *, std::unique_ptr<XMLTask>> m_tasks;
};

#endif

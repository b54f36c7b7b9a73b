#ifndef XMLPROJECT_H
#define XMLPROJECT_H

#include "schemetext.h"
#include "xmlitemtask.h"

#include <cstddef>
#include <memory>
#include <vector>

// A monitor plan: a named list of time-of-day items, in insertion order.
class XMLProject
{
public:
    explicit XMLProject(const char *name);
    virtual ~XMLProject();
    XMLProject(const XMLProject &) = delete;
    XMLProject &operator=(const XMLProject &) = delete;

    const char *GetName() const { return m_name; }
    void SetName(const char *name) { CopySchemeName(m_name, name); }
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    // Reads without moving the cursor.
    const XMLItemTask *ItemAt(int index) const
    {
        return index >= 0 && index < ItemCount() ? m_items[static_cast<size_t>(index)].get() : nullptr;
    }

    XMLItemTask *AddItemTask(int taskId, int beginMinute, int endMinute);
    bool HasItemTask(int taskId, int beginMinute) const;
    XMLItemTask *FindItemTask(int taskId, int beginMinute) const;
    int DeleteItemTask(int taskId, int beginMinute);
    // Deletes every item of that task; always 0.
    int RemoveTask(int taskId);
    void ClearItemTasks();
    XMLItemTask *FirstItemTask();
    XMLItemTask *NextItemTask();
    // Copies the name and appends copies of the other's items.
    int CopyFrom(const XMLProject *other);
    XMLProject *Clone() const;

private:
    char m_name[SCHEME_NAME_SIZE];
    std::vector<std::unique_ptr<XMLItemTask>> m_items;
    size_t m_cursor = 0;
};

#endif

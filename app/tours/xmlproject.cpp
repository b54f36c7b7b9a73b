/*
 * Holds one plan's items in the order they were added and gives them out by search or by a cursor
 * walk. An item is identified by task id and begin minute together. Adding does not check for
 * duplicates; searching and single deletion act on the first match.
 */
#include "xmlproject.h"

#include <algorithm>

XMLProject::XMLProject(const char *name)
{
    CopySchemeName(m_name, name);
}

XMLProject::~XMLProject() = default;

XMLItemTask *XMLProject::AddItemTask(int taskId, int beginMinute, int endMinute)
{
    m_items.emplace_back(new XMLItemTask(taskId, beginMinute, endMinute));
    return m_items.back().get();
}

bool XMLProject::HasItemTask(int taskId, int beginMinute) const
{
    return FindItemTask(taskId, beginMinute) != nullptr;
}

XMLItemTask *XMLProject::FindItemTask(int taskId, int beginMinute) const
{
    for (const auto &item : m_items) {
        if (item->m_taskId == taskId && item->m_beginTime == beginMinute)
            return item.get();
    }
    return nullptr;
}

int XMLProject::DeleteItemTask(int taskId, int beginMinute)
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->m_taskId == taskId && m_items[i]->m_beginTime == beginMinute) {
            m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
            if (m_cursor > i)
                --m_cursor;
            return 0;
        }
    }
    return -1;
}

int XMLProject::RemoveTask(int taskId)
{
    size_t kept = 0;
    size_t cursor = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        // The cursor is recounted as the number of kept items before it: tasks 1, 2, 1, 3 with
        // cursor 3, after removing 1, become 2, 3 with cursor 1. This test must precede the move,
        // which can empty slot i.
        if (i < m_cursor && m_items[i]->m_taskId != taskId)
            ++cursor;
        if (m_items[i]->m_taskId != taskId)
            m_items[kept++] = std::move(m_items[i]);
    }
    m_items.resize(kept);
    m_cursor = std::min(cursor, m_items.size());
    return 0;
}

void XMLProject::ClearItemTasks()
{
    m_items.clear();
    m_cursor = 0;
}

XMLItemTask *XMLProject::FirstItemTask()
{
    m_cursor = 0;
    return NextItemTask();
}

XMLItemTask *XMLProject::NextItemTask()
{
    if (m_cursor >= m_items.size()) {
        m_cursor = m_items.size();
        return nullptr;
    }
    return m_items[m_cursor++].get();
}

int XMLProject::CopyFrom(const XMLProject *other)
{
    if (!other)
        return -1;
    std::memmove(m_name, other->m_name, sizeof(m_name));
    // The count is fixed before appending, so copying a project onto itself doubles its items and
    // ends.
    const size_t count = other->m_items.size();
    for (size_t i = 0; i < count; ++i)
        m_items.emplace_back(other->m_items[i]->Clone());
    return 0;
}

XMLProject *XMLProject::Clone() const
{
    // CopyFrom appends, so the copy starts empty; its cursor stays at the first item.
    XMLProject *copy = new XMLProject("");
    copy->CopyFrom(this);
    return copy;
}

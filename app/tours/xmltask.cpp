/*
 * Manages one tour's 64 window slots, which own their windows through raw pointers, beside a count
 * kept separately from what the slots hold. The constructor stores the count without creating
 * windows; InitWindows fills the slots, and SetWindow fills a single one without changing the
 * count.
 */
#include "xmltask.h"

#include <algorithm>
#include <cstring>

XMLTask::XMLTask(int id, const char *name, int windowCount)
    : m_windowCount(windowCount), m_id(id), m_windows()
{
    CopySchemeName(m_name, name);
}

XMLTask::~XMLTask()
{
    ClearWindows();
}

int XMLTask::InitWindows(int n)
{
    if (n > MAX_WINDOWS)
        return -1;
    m_windowCount = n;
    for (int i = 0; i < n; ++i) {
        if (!m_windows[i])
            m_windows[i] = new XMLWindow(i);
    }
    return 0;
}

int XMLTask::SetWindowCount(int n)
{
    if (n > MAX_WINDOWS || n < 0)
        return -1;
    // The stored count can lie outside 0 to 64, as the constructor takes any value, so it is
    // clamped before it bounds the loops.
    const int count = std::max(0, std::min<int>(m_windowCount, MAX_WINDOWS));
    for (int i = n; i < count; ++i) {
        delete m_windows[i];
        m_windows[i] = nullptr;
    }
    for (int i = count; i < n; ++i) {
        if (!m_windows[i])
            m_windows[i] = new XMLWindow(i);
    }
    m_windowCount = n;
    return 0;
}

XMLWindow *XMLTask::GetTaskWindow(int index) const
{
    if (index < 0 || index >= MAX_WINDOWS)
        return nullptr;
    return m_windows[index];
}

int XMLTask::SetWindow(XMLWindow *window)
{
    if (!window)
        return -1;
    const int slot = window->GetWndNo();
    if (slot < 0 || slot >= MAX_WINDOWS)
        return -1;
    // Setting the window already in its slot must do nothing, or it would be deleted and its dead
    // pointer kept.
    if (m_windows[slot] != window) {
        delete m_windows[slot];
        m_windows[slot] = window;
    }
    return 0;
}

int XMLTask::CopyFrom(const XMLTask *other)
{
    if (!other)
        return -1;
    // Without this test ClearWindows would destroy the source.
    if (other == this)
        return 0;
    // Every slot is emptied, whatever the count says: a window put in with
    // SetWindow may sit beyond it, and a source without windows leaves none.
    ClearWindows();
    const int count = std::max(0, std::min<int>(other->m_windowCount, MAX_WINDOWS));
    for (int i = 0; i < count; ++i) {
        if (other->m_windows[i])
            m_windows[i] = other->m_windows[i]->Clone();
    }
    m_id = other->m_id;
    std::memcpy(m_name, other->m_name, sizeof(m_name));
    m_windowCount = other->m_windowCount;
    return 0;
}

XMLTask *XMLTask::Clone() const
{
    // The placeholder id, name and count are all replaced by CopyFrom, so the clone has the same
    // id; the caller owns it.
    XMLTask *copy = new XMLTask(-1, "", 0);
    copy->CopyFrom(this);
    return copy;
}

void XMLTask::ClearWindows()
{
    for (XMLWindow *&w : m_windows) {
        delete w;
        w = nullptr;
    }
    m_windowCount = 0;
}

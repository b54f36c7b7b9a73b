#ifndef XMLTASK_H
#define XMLTASK_H

#include "schemetext.h"
#include "xmlwindow.h"

// A tour (monitor task): a named set of up to 64 windows. Slot i holds the
// window numbered i, or nothing.
class XMLTask
{
public:
    enum { MAX_WINDOWS = 64 };

    XMLTask(int id, const char *name, int windowCount);
    virtual ~XMLTask();
    XMLTask(const XMLTask &) = delete;
    XMLTask &operator=(const XMLTask &) = delete;

    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    const char *GetName() const { return m_name; }
    void SetName(const char *name) { CopySchemeName(m_name, name); }
    int GetWindowCount() const { return m_windowCount; }

    // -1 when n > 64. A negative n only sets the count. Otherwise creates a
    // window in every empty slot below n.
    int InitWindows(int n);
    // -1 outside 0..64; drops the windows from n on or creates the missing
    // ones below n. Windows below n keep their channels.
    int SetWindowCount(int n);
    XMLWindow *GetTaskWindow(int index) const;
    // Puts the window into the slot of its number (taking ownership).
    int SetWindow(XMLWindow *window);
    int CopyFrom(const XMLTask *other);
    XMLTask *Clone() const;
    void ClearWindows();

private:
    char m_name[SCHEME_NAME_SIZE];
    int m_windowCount;
    int m_id;
    XMLWindow *m_windows[MAX_WINDOWS];
};

#endif

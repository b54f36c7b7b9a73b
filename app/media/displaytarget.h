#ifndef DISPLAYTARGET_H
#define DISPLAYTARGET_H

#include <atomic>

// One pane shown by one decode channel. The channel's map holds one reference; every other holder adds one while
// it uses the record. Its address names the pane's display window in NewPlayer.
class DisplayTarget
{
public:
    explicit DisplayTarget(void *windowKey) : m_windowKey(windowKey) {}
    DisplayTarget(const DisplayTarget &) = delete;
    DisplayTarget &operator=(const DisplayTarget &) = delete;

    void *WindowKey() const { return m_windowKey; }
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the record when the count falls below 1.
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) <= 1)
            delete this;
    }
    int RefCount() const { return m_refs.load(); }
    // Set once the pane's display window is to be removed: showing or playing it afterwards would reach a pane
    // widget that may be gone already (the window's own events can still be queued behind the removal).
    void MarkRemoved() { m_removed.store(true, std::memory_order_release); }
    bool Removed() const { return m_removed.load(std::memory_order_acquire); }

private:
    ~DisplayTarget() = default;

    void *const m_windowKey;  // the pane's picture widget
    std::atomic<int> m_refs{0};
    std::atomic<bool> m_removed{false};
};

#endif

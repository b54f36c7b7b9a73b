#ifndef DOWNLOADPOLLER_H
#define DOWNLOADPOLLER_H

// The download thread: while any download is open for polling it calls the
// tick every interval; idle otherwise. Every open download is polled on the
// one thread, so a download started while another runs gets its progress too.

#include <condition_variable>
#include <mutex>

class CMyThread;

class CDownloadPoller
{
public:
    // Polls every open download once; false when none is left to poll.
    typedef bool (*Tick)(void *context);

    CDownloadPoller(Tick tick, void *context, int intervalMs = 20);
    ~CDownloadPoller();   // Stop()

    CDownloadPoller(const CDownloadPoller &) = delete;
    CDownloadPoller &operator=(const CDownloadPoller &) = delete;

    // A download was opened: polls from the next interval on.
    void Wake();
    // Ends the thread and waits for it; Wake starts nothing after it.
    void Stop();
    bool IsRunning() const;

private:
    // The download thread's loop: ticks every interval while downloads are open.
    static int DownloadProgressLoop(void *arg);

    const Tick m_tick;
    void *const m_context;
    const int m_intervalMs;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_running = false;
    bool m_added = false;   // a download was opened since the last tick began
    bool m_quit = false;
    CMyThread *m_thread;
};

#endif

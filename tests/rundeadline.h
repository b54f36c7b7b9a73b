#ifndef RUNDEADLINE_H
#define RUNDEADLINE_H

// Ends the test process (qFatal) when the step it guards is not over in time, so that a step that hangs names itself
// rather than run into the test's time-out.
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class RunDeadline
{
public:
    RunDeadline(int ms, const char *what)
        : m_thread([this, ms, what] {
              std::unique_lock<std::mutex> lock(m_lock);
              if (!m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_over; }))
                  qFatal("%s: not over after %d ms", what, ms);
          })
    {
    }
    ~RunDeadline()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_over = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    RunDeadline(const RunDeadline &) = delete;
    RunDeadline &operator=(const RunDeadline &) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_over = false;
    std::thread m_thread;
};

#endif

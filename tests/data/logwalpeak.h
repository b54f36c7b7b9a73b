// The largest size a write-ahead log's file reaches, looked at every
// millisecond from a thread of its own until Stop (the log's tests and
// benches).
#ifndef LOGWALPEAK_H
#define LOGWALPEAK_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

class LogWalPeak
{
public:
    explicit LogWalPeak(const QString &wal)
        : m_path(QFile::encodeName(wal))
        , m_thread([this] {
            while (!m_stop) {
                Look();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    ~LogWalPeak() { Stop(); }
    LogWalPeak(const LogWalPeak &) = delete;
    LogWalPeak &operator=(const LogWalPeak &) = delete;
    // The largest size seen, in bytes.
    qint64 Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        Look();
        return m_peak;
    }

private:
    void Look()
    {
        struct stat st = {};
        if (::stat(m_path.constData(), &st) == 0)
            m_peak = std::max<qint64>(m_peak, st.st_size);
    }
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_peak{0};
    std::thread m_thread;
};

#endif

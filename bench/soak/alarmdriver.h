// Raises alarms of the given kinds ("motion", "input") on every channel of the simulated recorders at a steady
// rate through devsim's control port, on a thread of its own: each round sets them on, waits, and sets them off.
#ifndef ALARMDRIVER_H
#define ALARMDRIVER_H

#include <QStringList>

#include <atomic>
#include <thread>

class AlarmDriver
{
public:
    AlarmDriver(int controlPort, const QStringList &devices, const QStringList &kinds, int channels, int halfRoundMs);
    ~AlarmDriver();

    void Start();
    void Stop();
    // Alarm starts devsim took (a device that is away takes them but tells nobody).
    quint64 Raised() const { return m_raised.load(); }
    bool Failed() const { return m_failed.load(); }

private:
    void Run();

    const int m_port;
    const QStringList m_devices;
    const QStringList m_kinds;
    const int m_channels;
    const int m_halfRoundMs;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<quint64> m_raised{0};
    std::thread m_thread;
};

#endif

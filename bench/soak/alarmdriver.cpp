/*
 * Runs a worker thread that talks to a control port on this machine over one TCP connection,
 * writing a batch of commands and reading an answer for each before it goes on. The owner's thread
 * and the worker share only atomics: the stop flag goes in, the failure flag and the count of
 * accepted starts come out. A failed connection or a missing answer ends the worker for good, so
 * the owner has to look at Failed to notice.
 */
#include "alarmdriver.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <chrono>

AlarmDriver::AlarmDriver(int controlPort, const QStringList &devices, const QStringList &kinds, int channels,
                         int halfRoundMs)
    : m_port(controlPort), m_devices(devices), m_kinds(kinds), m_channels(channels), m_halfRoundMs(halfRoundMs)
{
}

AlarmDriver::~AlarmDriver()
{
    // Destroying a std::thread that is still joinable would terminate the program.
    Stop();
}

void AlarmDriver::Start()
{
    // Cleared so that the driver can start again after a Stop. Two Starts need a Stop between
    // them, since assigning to a joinable std::thread terminates the program.
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void AlarmDriver::Stop()
{
    // The worker looks at the flag only between rounds, so the join can take a whole round or
    // more.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void AlarmDriver::Run()
{
    // Created here so that the socket belongs to the thread that uses it; the blocking waitFor
    // calls need no event loop.
    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, quint16(m_port));
    if (!control.waitForConnected(5000)) {
        m_failed = true;
        return;
    }
    // One batch of commands, then its answers: a line each, "OK" or "ERR ...". Returns the OKs.
    auto batch = [&](bool on) {
        QByteArray lines;
        for (const QString &device : m_devices)
            for (const QString &kind : m_kinds)
                for (int channel = 0; channel < m_channels; ++channel)
                    lines += QStringLiteral("alarm %1 %2 %3 %4\n")
                                 .arg(device, kind)
                                 .arg(channel)
                                 .arg(on ? QStringLiteral("on") : QStringLiteral("off"))
                                 .toUtf8();
        control.write(lines);
        control.flush();
        // Two devices, two kinds and four channels make 16 commands and so 16 answers.
        const int expected = m_devices.size() * m_kinds.size() * m_channels;
        int answers = 0;
        int ok = 0;
        while (answers < expected && control.state() == QAbstractSocket::ConnectedState) {
            if (!control.canReadLine() && !control.waitForReadyRead(5000))
                break;
            while (control.canReadLine()) {
                const QByteArray line = control.readLine();
                ++answers;
                ok += line.startsWith("OK") ? 1 : 0;
            }
        }
        if (answers < expected)
            m_failed = true;
        return ok;
    };
    auto next = std::chrono::steady_clock::now();
    while (!m_stop && !m_failed) {
        m_raised += quint64(batch(true));
        next += std::chrono::milliseconds(m_halfRoundMs);
        std::this_thread::sleep_until(next);
        batch(false);
        next += std::chrono::milliseconds(m_halfRoundMs);
        std::this_thread::sleep_until(next);
        // A round that ran late starts the next at once rather than catching up in a burst.
        next = std::max(next, std::chrono::steady_clock::now() - std::chrono::milliseconds(m_halfRoundMs));
    }
}

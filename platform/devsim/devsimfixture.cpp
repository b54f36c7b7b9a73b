/*
 * Runs devsim as a child process and drives it over TCP. Start reads the port and device lines the
 * program prints before "ready"; after that, Command opens a new connection to the control port
 * for each request, and the other calls build on it. The device table filled by Start and Refresh
 * supplies the address that Unanswered connects to. Unanswered keeps its sockets open in m_queued
 * until Back or Stop closes them.
 */
#include "devsimfixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// devsim ends with the thread that started it, however its process ends (a test killed at its time-out, a bench
// stopped): none is left behind holding its ports. Its P2P peers end once its end closes their input.
class CDevsimProcess : public QProcess
{
public:
    // Runs in the parent, so this is the id the child later compares with getppid().
    CDevsimProcess() : m_starter(::getpid()) {}

protected:
    // Called in the child between fork and exec, so only async-signal-safe calls belong here. The
    // death signal stays set across the exec.
    void setupChildProcess() override
    {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The starter ended before the signal was asked for: nobody would send it.
        if (::getppid() != m_starter)
            ::_exit(127);
    }

private:
    const pid_t m_starter;
};

} // namespace

CDevsimFixture::~CDevsimFixture() { Stop(); }

QString CDevsimFixture::Program()
{
    return QString::fromUtf8(DEVSIM_PROGRAM);
}

bool CDevsimFixture::Start(const QString &configText, int timeoutMs)
{
    Stop();
    m_error.clear();
    m_devices.clear();
    m_process = new CDevsimProcess;
    // Keeps error text out of the output parsed below; it is read for m_error and in Stop.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(Program(), {"--config-text", configText});
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = "cannot start " + Program() + ": " + m_process->errorString();
        Stop();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    QByteArray out;
    // Output is gathered whole because a read may end in the middle of a line.
    while (!out.contains("ready\n")) {
        if (m_process->state() != QProcess::Running || deadline.hasExpired()) {
            m_process->waitForFinished(100);
            m_error = "devsim did not get ready: " + QString::fromUtf8(m_process->readAllStandardError());
            Stop();
            return false;
        }
        m_process->waitForReadyRead(static_cast<int>(qMin<qint64>(200, deadline.remainingTime())));
        out += m_process->readAllStandardOutput();
    }
    for (const QByteArray &raw : out.split('\n')) {
        const QStringList p = QString::fromUtf8(raw).split(' ', Qt::SkipEmptyParts);
        if (p.size() == 3 && p[0] == "control")
            m_controlPort = p[2].toInt();
        else if (p.size() == 3 && p[0] == "search")
            m_searchPort = p[2].toInt();
        else if (p.size() == 3 && p[0] == "name")
            m_namePort = p[2].toInt();
        else if (p.size() == 3 && p[0] == "p2p")
            m_p2pPorts << p[2].toInt();
        else if (p.size() == 5 && p[0] == "device")
            m_devices[p[1]] = qMakePair(p[3], p[4].toInt());
    }
    qputenv("DEVSIM_SEARCH_PORT", QByteArray::number(m_searchPort));
    qputenv("DEVSIM_NAME_PORT", QByteArray::number(m_namePort));
    return true;
}

void CDevsimFixture::Stop()
{
    // keys() is a copy, so EmptyQueue may remove entries during the loop. This precedes the
    // process check so that sockets are closed even without a process.
    for (const QString &device : m_queued.keys())
        EmptyQueue(device);
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // SIGTERM first, SIGKILL after 5 s, so stopping can block for about 10 s.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    const QByteArray err = m_process->readAllStandardError().trimmed();
    if (!err.isEmpty())
        qWarning("devsim said: %s", err.constData());
    delete m_process;
    m_process = nullptr;
}

bool CDevsimFixture::IsRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// Blocks without needing an event loop. The list is never empty: a failed connection or missing
// answer adds its own ERR line.
QStringList CDevsimFixture::Command(const QString &line)
{
    QStringList answer;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_controlPort));
    if (!s.waitForConnected(5000))
        return {"ERR cannot reach the control port"};
    s.write((line + '\n').toUtf8());
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        while (s.canReadLine()) {
            QString l = QString::fromUtf8(s.readLine()).trimmed();
            answer << l;
            if (l.startsWith("OK") || l.startsWith("ERR"))
                return answer;
        }
        s.waitForReadyRead(200);
    }
    answer << "ERR no answer";
    return answer;
}

bool CDevsimFixture::CommandOk(const QString &line)
{
    QStringList a = Command(line);
    return !a.isEmpty() && a.last().startsWith("OK");
}

bool CDevsimFixture::Alarm(const QString &device, const QString &kind, int channel, bool on)
{
    return CommandOk(QString("alarm %1 %2 %3 %4").arg(device, kind).arg(channel).arg(on ? "on" : "off"));
}

bool CDevsimFixture::Back(const QString &device, bool leaveTaken)
{
    // The held connections go first, so the returning device does not find its queue full of them.
    EmptyQueue(device);
    const QString line = "back " + device + (leaveTaken ? " leave-taken" : "");
    const QStringList answer = Command(line);
    if (answer.isEmpty() || !answer.last().startsWith("OK")) {
        m_error = line + ": " + answer.value(answer.size() - 1, "no answer");
        return false;
    }
    if (!Refresh()) {
        m_error = line + ": the device list could not be read again";
        return false;
    }
    return true;
}

bool CDevsimFixture::Unanswered(const QString &device)
{
    if (m_queued.contains(device) || !Silent(device))
        return m_queued.contains(device);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(DevicePort(device)));
    if (inet_pton(AF_INET, DeviceAddress(device).toLatin1().constData(), &to.sin_addr) != 1)
        return false;
    QList<int> &queued = m_queued[device];
    // Connections the silent device never takes, until one is not answered: the queue is full. On loopback an
    // answer takes microseconds; the wait only guards against a loaded machine.
    for (int i = 0; i < 4096; ++i) {
        // Non-blocking, so that poll can bound the wait; close-on-exec, so that a program started
        // later does not keep the connection open.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        // Stored before connecting, so EmptyQueue closes it whichever way the loop ends.
        queued << fd;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0)
            continue;
        if (errno != EINPROGRESS)
            return false;
        pollfd p{fd, POLLOUT, 0};
        // No event within 1 s means the connect is unanswered, which is the state wanted.
        if (::poll(&p, 1, 1000) == 0)
            return true;
        // POLLOUT also reports a failed connect; only error 0 means it was queued and the next one
        // is tried.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }
    return false;
}

void CDevsimFixture::EmptyQueue(const QString &device)
{
    // take() also removes the entry, so a second call closes nothing twice.
    for (int fd : m_queued.take(device))
        ::close(fd);
}

bool CDevsimFixture::Refresh()
{
    const QStringList answer = Command("list");
    for (const QString &l : answer) {
        const QStringList p = l.split(' ', Qt::SkipEmptyParts);
        // Lines of "list" have six words, one more than at start, with name, address and port in
        // the same places.
        if (p.size() == 6 && p[0] == "device")
            m_devices[p[1]] = qMakePair(p[3], p[4].toInt());
    }
    return answer.last() == "OK";
}

QStringList CDevsimFixture::Journal(const QString &device)
{
    // "J keyframe 0 main" becomes "keyframe 0 main". The closing line is dropped, so a failed
    // command looks like an empty journal.
    QStringList out;
    for (const QString &l : Command("journal " + device))
        if (l.startsWith("J "))
            out << l.mid(2);
    return out;
}

bool CDevsimFixture::WaitForJournal(const QString &device, const QString &prefix, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Reads the journal at least once, even with a timeout of 0. Entries from before the call
    // match too, so clear the journal first to wait for a new one.
    do {
        for (const QString &j : Journal(device))
            if (j.startsWith(prefix))
                return true;
        QThread::msleep(50);
    } while (t.elapsed() < timeoutMs);
    return false;
}

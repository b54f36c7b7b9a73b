#include "devsimfixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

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
    m_process = new QProcess;
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(Program(), {"--config-text", configText});
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = "cannot start " + Program() + ": " + m_process->errorString();
        Stop();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    QByteArray out;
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
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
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

bool CDevsimFixture::Back(const QString &device)
{
    return CommandOk("back " + device) && Refresh();
}

bool CDevsimFixture::Refresh()
{
    const QStringList answer = Command("list");
    for (const QString &l : answer) {
        const QStringList p = l.split(' ', Qt::SkipEmptyParts);
        if (p.size() == 6 && p[0] == "device")
            m_devices[p[1]] = qMakePair(p[3], p[4].toInt());
    }
    return answer.last() == "OK";
}

QStringList CDevsimFixture::Journal(const QString &device)
{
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
    do {
        for (const QString &j : Journal(device))
            if (j.startsWith(prefix))
                return true;
        QThread::msleep(50);
    } while (t.elapsed() < timeoutMs);
    return false;
}

/*
 * Answers name queries over loopback TCP, one text line per request, and lets control commands
 * change its behaviour while it runs. Start opens the listener; from then on the event loop drives
 * it: each line read is counted, then either dropped or looked up by Answer among the devices.
 * Command changes the same members, so a mode or scripted port set there shows from the next
 * request on.
 */
#include "nameservice.h"

#include "simdevice.h"

#include <QTcpSocket>

CNameService::CNameService(const QList<CSimDevice *> &devices, int port, QObject *parent)
    : QObject(parent), m_devices(devices), m_port(port)
{
}

bool CNameService::Start(QString *error)
{
    return Listen(error);
}

bool CNameService::Listen(QString *error)
{
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, static_cast<quint16>(m_port))) {
        *error = QString("cannot listen on the name port %1: %2").arg(m_port).arg(m_server->errorString());
        return false;
    }
    // Port 0 lets the system choose, so the real port is kept: Port() reports it, and "names on"
    // after "names off" listens on the same one again.
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                // A peer that sends more than 512 bytes without a line end is cut off, so the
                // unread buffer stays small.
                if (s->bytesAvailable() > 512 && !s->canReadLine()) {
                    s->abort();
                    return;
                }
                while (s->canReadLine()) {
                    const QByteArray line = s->readLine(512).trimmed();
                    ++m_asked;
                    if (!m_silent)
                        s->write(Answer(line) + '\n');
                }
            });
        }
    });
    return true;
}

QByteArray CNameService::Answer(const QByteArray &line) const
{
    const QList<QByteArray> p = line.split(' ');
    // A request is exactly two words; a name with a space in it, or a doubled space, gives three
    // parts and so "none".
    if (p.size() != 2)
        return "none";
    const QString key = QString::fromUtf8(p[1]);
    for (CSimDevice *d : m_devices) {
        if (d->GetState() == CSimDevice::Away)
            continue;
        if (p[0] == "query" && !d->Config().ddnsId.isEmpty() && d->Config().ddnsId == key) {
            // Without scripted ports only the third is filled: a device on port 8000 answers "0 0
            // 8000 0" after its address.
            const QList<int> ports = m_ports.value(d->Config().name, QList<int>{0, 0, d->Port(), 0});
            return QString("found %1 %2 %3 %4 %5")
                .arg(d->Address()).arg(ports[0]).arg(ports[1]).arg(ports[2]).arg(ports[3]).toUtf8();
        }
        if (p[0] == "resolve" && !d->Config().registeredName.isEmpty() && d->Config().registeredName == key)
            return QString("found %1 %2").arg(d->Address()).arg(d->Port()).toUtf8();
    }
    return "none";
}

// A wrong number of words, such as "names" alone, also returns false and leaves out untouched.
bool CNameService::Command(const QStringList &a, QStringList *out)
{
    const QString cmd = a.value(0);
    if (cmd == "names" && a.size() == 2) {
        const QString mode = a[1];
        if (mode == "asked") {
            *out = QStringList{QString("OK %1").arg(m_asked)};
            return true;
        }
        if (mode == "off") {
            // This only stops new connections; those already accepted stay open.
            if (m_server)
                m_server->close();
        } else if (mode == "on" || mode == "silent") {
            m_silent = mode == "silent";
            QString why;
            if (m_server && !m_server->isListening() &&
                !m_server->listen(QHostAddress::LocalHost, static_cast<quint16>(m_port))) {
                *out = QStringList{"ERR cannot listen again: " + m_server->errorString()};
                return true;
            }
        } else {
            *out = QStringList{"ERR usage: names on|off|silent|asked"};
            return true;
        }
        *out = QStringList{"OK"};
        return true;
    }
    if (cmd == "ddns-ports" && (a.size() == 2 || a.size() == 6)) {
        if (a.size() == 2) {
            m_ports.remove(a[1]);
        } else {
            QList<int> ports;
            for (int i = 2; i < 6; ++i)
                ports << a[i].toInt();
            m_ports[a[1]] = ports;
        }
        *out = QStringList{"OK"};
        return true;
    }
    return false;
}

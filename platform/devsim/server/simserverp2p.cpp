// CSimServer's P2P part: the P2P server and one devsim-p2ppeer process per device with a p2p-id.
#include "p2psimserver.h"
#include "simdevice.h"
#include "simserver.h"

#include <QCoreApplication>
#include <QProcess>

// Starts P2P support when it is configured. A negative port means none: m_p2p stays null, so
// P2pCommand() answers with an error. The server must run before the peers, since they get its
// port as an argument.
bool CSimServer::StartP2p(QString *error)
{
    if (m_config.p2p.port < 0)
        return true;
    m_p2p = new CP2pSimServer(m_config.p2p);
    // m_p2p has no parent. The lambda holds a copy of the pointer because the members are already
    // gone when destroyed is emitted.
    connect(this, &QObject::destroyed, [p2p = m_p2p] { delete p2p; });
    if (!m_p2p->Start(error))
        return false;
    const QString program = QCoreApplication::applicationDirPath() + "/devsim-p2ppeer";
    for (CSimDevice *d : m_devices) {
        const DevsimDeviceConfig &c = d->Config();
        if (c.p2pId.isEmpty())
            continue;
        auto *peer = new QProcess(this);
        // Only the error output is forwarded; standard output stays readable for the answer lines
        // P2pCommand() waits for.
        peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer->start(program, {QString::number(m_p2p->Port()), c.p2pId, QString::number(c.p2pVersion), d->Address(),
                              QString::number(d->Port())});
        if (!peer->waitForStarted(10000)) {
            *error = "cannot start " + program;
            return false;
        }
        m_p2pPeers[c.name] = peer;
    }
    return true;
}

QStringList CSimServer::P2pCommand(const QStringList &a)
{
    QStringList answer{"ERR no P2P server"};
    if (!m_p2p)
        return answer;
    if (a.value(0) == "p2p-server") {
        m_p2p->Command(a, &answer);
        return answer;
    }
    QProcess *peer = m_p2pPeers.value(a.value(1));
    static const QStringList known = {"silent", "back", "goodbye", "drop"};
    if (!peer || !known.contains(a.value(2)))
        return {"ERR usage: p2p-peer <device with a p2p-id> silent|back|goodbye|drop <percent>"};
    // The first two words are cut off: "p2p-peer cam1 drop 30" reaches the peer as "drop 30".
    peer->write((a.mid(2).join(' ') + '\n').toUtf8());
    // The peer answers each line once it has taken it.
    while (!peer->canReadLine())
        if (!peer->waitForReadyRead(5000))
            return {"ERR the P2P peer does not answer"};
    peer->readLine();
    return {"OK"};
}

/*
 * Starts the simulated devices and the loopback services around them, then steers them by text
 * commands and answers search datagrams. Start creates the devices first, because the encoding,
 * the name service and the later lookups work on m_devices. A line on the control connection goes
 * through Command, which finds the device by name and returns the answer lines; OnSearchDatagram
 * serves discovery and re-addressing in the binary protocol. The handlers run from the Qt event
 * loop, so a command finishes before the next one is read.
 */
#include "simserver.h"

#include "nameservice.h"

#include "simdevice.h"

#include "../devsimproto.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTcpSocket>

using namespace devsim;

namespace {

int KindFromName(const QString &name)
{
    // The position gives the number, so the order matters: "input" is 1, "motion" 2 and
    // "disk-error" 6. An unknown name gives -1.
    static const QStringList names = {"input", "motion", "loss", "blind", "disk-full", "disk-error"};
    int i = names.indexOf(name);
    return i < 0 ? -1 : i + 1; // devsim::EventKind
}

} // namespace

CSimServer::CSimServer(const DevsimConfig &config, QObject *parent) : QObject(parent), m_config(config) {}

bool CSimServer::Start(QString *error)
{
    int index = 0;
    for (const DevsimDeviceConfig &dc : m_config.devices) {
        // The index follows the configuration's order and seeds the test pattern, so reordering
        // the devices changes their pictures. The parent owns the device, also when Listen fails
        // and it is not added to m_devices.
        auto *dev = new CSimDevice(dc, index++, this);
        if (!dev->Listen(error))
            return false;
        m_devices.append(dev);
    }
    // Returns once all the jobs are done. The devices listen already, but connections made
    // meanwhile are taken up only when the event loop runs.
    CSimDevice::EncodeAhead(m_devices);
    m_search = new QUdpSocket(this);
    if (!m_search->bind(QHostAddress::LocalHost, static_cast<quint16>(m_config.searchPort))) {
        *error = QString("cannot bind the search port %1: %2").arg(m_config.searchPort).arg(m_search->errorString());
        return false;
    }
    connect(m_search, &QUdpSocket::readyRead, this, &CSimServer::OnSearchDatagram);
    m_names = new CNameService(m_devices, m_config.namePort, this);
    if (!m_names->Start(error))
        return false;
    m_control = new QTcpServer(this);
    if (!m_control->listen(QHostAddress::LocalHost, static_cast<quint16>(m_config.controlPort))) {
        *error = QString("cannot listen on the control port %1: %2")
                     .arg(m_config.controlPort).arg(m_control->errorString());
        return false;
    }
    if (!StartP2p(error))
        return false;
    connect(m_control, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_control->nextPendingConnection()) {
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                // One read may bring several commands, or part of one: complete lines are answered
                // in order and the rest stays buffered for the next readyRead.
                while (s->canReadLine()) {
                    QString line = QString::fromUtf8(s->readLine()).trimmed();
                    if (line.isEmpty())
                        continue;
                    QStringList answer = Command(line);
                    s->write((answer.join('\n') + '\n').toUtf8());
                    if (line == "quit") {
                        // The OK is pushed out before the program ends, and the quit is queued so
                        // that this handler returns first.
                        s->flush();
                        QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
                    }
                }
                // What is left here has no line end yet, so this bounds the memory that one
                // endless line can take.
                if (s->bytesAvailable() > 65536)
                    s->abort(); // not a control client
            });
        }
    });
    return true;
}

// Call after Start has succeeded: the sockets and the name service are used without a null check,
// and they give the real ports where the configuration left the choice to the system. "ready"
// comes last, so a reader knows the list is complete.
QString CSimServer::PortsText() const
{
    QStringList lines;
    lines << QString("control 127.0.0.1 %1").arg(m_control->serverPort());
    lines << QString("search 127.0.0.1 %1").arg(m_search->localPort());
    lines << QString("name 127.0.0.1 %1").arg(m_names->Port());
    for (CSimDevice *d : m_devices)
        lines << QString("device %1 %2 %3 %4").arg(d->Config().name, d->Config().make, d->Address()).arg(d->Port());
    if (m_p2p)
        lines << m_p2p->PortsLines();
    lines << "ready";
    return lines.join('\n') + '\n';
}

CSimDevice *CSimServer::Find(const QString &name) const
{
    for (CSimDevice *d : m_devices)
        if (d->Config().name == name)
            return d;
    return nullptr;
}

// Commands that need no device are tried first; for the rest the second word must name one.
// Listings put their data lines before a closing OK, and a failure is a single ERR line. A known
// command with the wrong number of words mostly falls through to "unknown command" at the end.
QStringList CSimServer::Command(const QString &line)
{
    const QStringList a = line.split(' ', Qt::SkipEmptyParts);
    const QString cmd = a.value(0);
    auto err = [](const QString &why) { return QStringList{"ERR " + why}; };
    if (cmd == "list") {
        QStringList out;
        for (CSimDevice *d : m_devices) {
            // Indexed by CSimDevice::State, so the order must stay Up, Away, Silent.
            static const char *states[] = {"up", "away", "silent"};
            out << QString("device %1 %2 %3 %4 %5")
                       .arg(d->Config().name, d->Config().make, d->Address())
                       .arg(d->Port())
                       .arg(states[d->GetState()]);
        }
        out << "OK";
        return out;
    }
    if (cmd == "quit")
        return {"OK"};
    QStringList named;
    if (m_names->Command(a, &named))
        return named;
    if (cmd == "p2p-server" || cmd == "p2p-peer")
        return P2pCommand(a);
    if (cmd == "relay-login" || cmd == "relay") {
        if (a.value(1) != m_config.relayUser || a.value(2) != m_config.relayPassword)
            return err("relay login refused");
        if (cmd == "relay-login")
            return {"OK"};
        // The relay hands out the device's own address and port, and the client connects there
        // itself. A device that is away or silent counts as offline.
        CSimDevice *d = Find(a.value(3));
        if (!d || d->GetState() != CSimDevice::Up)
            return err("no such device online");
        return {QString("OK %1 %2").arg(d->Address()).arg(d->Port())};
    }
    CSimDevice *d = Find(a.value(1));
    if (!d)
        return err("no such device");
    QString why;
    if (cmd == "alarm" && a.size() == 5) {
        // For "alarm cam1 motion 0 on" kind is 2 and channel 0. SetAlarm checks the channel
        // against the device's limits.
        int kind = KindFromName(a[2]);
        bool ok = false;
        int ch = a[3].toInt(&ok);
        if (kind < 0 || !ok || (a[4] != "on" && a[4] != "off"))
            return err("usage: alarm <device> <kind> <channel> on|off");
        if (!d->SetAlarm(kind, ch, a[4] == "on", &why))
            return err(why);
        return {"OK"};
    }
    if (cmd == "drop") {
        d->Drop();
        return {"OK"};
    }
    if (cmd == "away") {
        d->GoAway();
        return {"OK"};
    }
    if (cmd == "silent") {
        if (!d->GoSilent(&why))
            return err(why);
        return {"OK"};
    }
    if (cmd == "back") {
        if (a.size() > 2 && a[2] != "leave-taken")
            return err("usage: back <device> [leave-taken]");
        // A third word can only be "leave-taken" by now, so its presence is the flag.
        if (!d->ComeBack(&why, a.size() > 2))
            return err(why);
        return {"OK"};
    }
    if (cmd == "journal") {
        QStringList out;
        for (const QString &j : d->JournalLines())
            out << "J " + j;
        out << "OK";
        return out;
    }
    if (cmd == "clear-journal") {
        d->ClearJournal();
        return {"OK"};
    }
    if (cmd == "presets" && a.size() == 3) {
        // A QSet has no order, so the numbers are sorted to give the same answer each time, on one
        // line such as "OK 1 4 9".
        QList<int> list = d->Presets(a[2].toInt()).values();
        std::sort(list.begin(), list.end());
        QStringList out{"OK"};
        for (int p : list)
            out[0] += QString(" %1").arg(p);
        return out;
    }
    if (cmd == "tours" && a.size() == 3) {
        const int ch = a[2].toInt();
        QStringList out;
        for (int tour : d->Tours(ch))
            for (const TourPoint &p : d->TourPoints(ch, tour))
                out << QString("T %1 %2 %3 %4 %5").arg(tour).arg(p.point).arg(p.preset).arg(p.dwell).arg(p.speed);
        out << "OK";
        return out;
    }
    if (cmd == "busy" && a.size() == 4) {
        bool ok = false;
        const int count = a[3].toInt(&ok);
        if (!ok || count < 0 || !d->SetBusy(a[2], count))
            return err("usage: busy <device> stream|subscribe|talk <count>");
        return {"OK"};
    }
    if (cmd == "silent-after-login" && a.size() == 2) {
        // Short for "after-login <device> silent 0": the device falls silent right after answering
        // the login.
        d->SetAfterLogin(CSimDevice::SilentAfterLogin, 0);
        return {"OK"};
    }
    if (cmd == "after-login" && a.size() == 4) {
        static const QMap<QString, CSimDevice::AfterLogin> actions{{"silent", CSimDevice::SilentAfterLogin},
                                                                   {"drop", CSimDevice::DropAfterLogin},
                                                                   {"away", CSimDevice::AwayAfterLogin},
                                                                   {"none", CSimDevice::NothingAfterLogin}};
        bool ok = false;
        // Counts the requests still answered after the login: with 2 the device answers the login
        // and two more, then acts.
        const int answers = a[3].toInt(&ok);
        if (!actions.contains(a[2]) || !ok || answers < 0)
            return err("usage: after-login <device> silent|drop|away|none <answers>");
        d->SetAfterLogin(actions.value(a[2]), answers);
        return {"OK"};
    }
    if (cmd == "config-fail" && a.size() == 4) {
        if (a[3] != "on" && a[3] != "off")
            return err("usage: config-fail <device> <key> on|off");
        d->SetConfigFail(a[2], a[3] == "on");
        return {"OK"};
    }
    if (cmd == "password" && a.size() <= 3) {
        d->SetPassword(a.value(2));
        return {"OK"};
    }
    if (cmd == "config" && a.size() == 4) {
        bool found = false;
        QByteArray block = d->ConfigBlock(a[2], a[3].toInt(), &found);
        if (!found)
            return err("not set");
        // Hexadecimal keeps a binary block on one text line; the bytes 01 ff come out as "OK
        // 01ff".
        return {"OK " + QString::fromLatin1(block.toHex())};
    }
    return err("unknown command");
}

void CSimServer::OnSearchDatagram()
{
    while (m_search->hasPendingDatagrams()) {
        QNetworkDatagram dg = m_search->receiveDatagram(65536);
        QByteArray data = dg.data();
        // answer loopback senders only
        if (!dg.senderAddress().isLoopback() || data.size() < kHeaderSize)
            continue;
        Header h;
        // The length field leaves out its own four bytes, so a datagram of 60 bytes must say 56.
        // Cut or padded ones are dropped without an answer.
        if (!ParseHeader(reinterpret_cast<const uint8_t *>(data.constData()), &h) ||
            static_cast<int>(4 + h.length) != data.size())
            continue;
        Reader r(reinterpret_cast<const uint8_t *>(data.constData()) + kHeaderSize,
                 static_cast<size_t>(data.size() - kHeaderSize));
        auto send = [&](uint16_t type, const Writer &w) {
            // The answer repeats the request's sequence number, so the client can match the two.
            std::vector<uint8_t> m = Pack(type, h.seq, w.Data());
            m_search->writeDatagram(reinterpret_cast<const char *>(m.data()), static_cast<qint64>(m.size()),
                                    dg.senderAddress(), static_cast<quint16>(dg.senderPort()));
        };
        if (h.type == Search) {
            QString make = QString::fromStdString(r.Str());
            if (!r.Ok())
                continue;
            for (CSimDevice *d : m_devices) {
                // An empty make asks for all makes. Devices that are away or silent do not show up
                // in a search.
                if (d->GetState() != CSimDevice::Up || (!make.isEmpty() && make != d->Config().make))
                    continue;
                d->Journal("search");
                Writer w;
                w.Str(d->Config().make.toStdString()).Str(d->Address().toStdString()).I32(d->Port())
                    .Str(d->Config().mac.toStdString());
                WriteDeviceInfo(w, d->Info());
                send(SearchAnswer, w);
            }
            // An entry with empty strings and port 0 ends the list. It is sent even when no device
            // matched, so the client need not wait for a timeout.
            Writer end;
            end.Str("").Str("").I32(0).Str("");
            send(SearchAnswer, end);
        } else if (h.type == SetNet) {
            QString make = QString::fromStdString(r.Str());
            QString mac = QString::fromStdString(r.Str()).toLower();
            QString address = QString::fromStdString(r.Str());
            int port = r.I32();
            std::vector<uint8_t> block = r.Blob();
            // One check after the last field covers them all; the fields must be read in the order
            // they were sent.
            if (!r.Ok())
                continue;
            // Stays NotFound unless a device that is Up has this MAC and, if given, this make. The
            // first match decides, and a refusal by SetNet becomes BadRequest without its reason.
            int result = NotFound;
            for (CSimDevice *d : m_devices) {
                if (d->Config().mac != mac || d->GetState() != CSimDevice::Up ||
                    (!make.isEmpty() && make != d->Config().make))
                    continue;
                QString why;
                result = d->SetNet(address, port,
                                   QByteArray(reinterpret_cast<const char *>(block.data()), static_cast<int>(block.size())),
                                   &why)
                             ? Ok
                             : BadRequest;
                break;
            }
            Writer w;
            w.I32(result);
            send(SetNet | kReplyBit, w);
        }
    }
}

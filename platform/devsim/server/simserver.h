// The devsim program's core: its devices, the UDP LAN search socket and the control port.
//
// Control port (TCP, 127.0.0.1): one command a line, UTF-8; each answer ends with a line "OK[ text]" or "ERR text",
// data lines before it. Commands:
//   list                                    "device <name> <make> <address> <port> up|away|silent" lines
//   alarm <device> <kind> <channel> on|off  kind: input, motion, loss, blind, disk-full, disk-error
//   drop <device>                           closes every connection of the device (clients see it drop)
//   away <device>                           closes them and refuses new ones, no LAN search answer
//   silent <device>                         keeps connections open but answers and sends nothing
//   back <device> [leave-taken]             undoes away / silent (away: on the same port, kept meanwhile);
//                                           leave-taken: the connections a silent device took stay unanswered
//   journal <device>                        "J <entry>" lines: what clients asked (login, keyframe, ptz, sound ...)
//   clear-journal <device>
//   presets <device> <channel>              "OK <n> <n> ..."
//   tours <device> <channel>                "T <tour> <point> <preset> <dwell> <speed>" lines, then "OK"
//   config <device> <key> <channel>         "OK <hex>" of the block (each client read journals "config-get")
//   config-fail <device> <key> on|off       clients' reads and writes of that key fail (BadRequest)
//   password <device> [<password>]          the device's password from now on (none: empty); logins made stay
//   busy <device> stream|subscribe|talk <n> the next n stream starts, subscriptions or talk starts (on any
//                                           connection) are answered Busy; 0 ends it
//   silent-after-login <device>             the device answers the next login, then goes silent
//   after-login <device> silent|drop|away|none <n>   the device answers the next login and n more requests on
//                                           that connection (pings not counted), then goes silent, drops its
//                                           connections or goes away (none: nothing armed any more)
//   relay-login <user> <password>           the port-relay service account check
//   relay <user> <password> <device>        "OK <address> <port>" of the device when it is up
//   p2p-server silent|back|refuse-key on|off   the P2P server stops answering, or refuses every key
//   p2p-peer <device> silent|back|goodbye|drop <percent>   the device's P2P side: stops sending, ends its
//                                           sessions, or drops that share of its datagrams
//   quit                                    devsim exits
//   names ..., ddns-ports ...               the name service's (server/nameservice.h)
#ifndef SIMSERVER_H
#define SIMSERVER_H

#include "devsimconfig.h"

#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>

class CSimDevice;
class CNameService;
class CP2pSimServer;
class QProcess;

class CSimServer : public QObject
{
    Q_OBJECT
public:
    explicit CSimServer(const DevsimConfig &config, QObject *parent = nullptr);

    bool Start(QString *error);
    // "control 127.0.0.1 <port>", "search 127.0.0.1 <port>", "device <name> <make> <address> <port>" ..., "ready".
    QString PortsText() const;

    // Runs one control command; the answer lines without line ends.
    QStringList Command(const QString &line);

private:
    void OnSearchDatagram();
    CSimDevice *Find(const QString &name) const;

    DevsimConfig m_config;
    QList<CSimDevice *> m_devices;
    QUdpSocket *m_search = nullptr;
    QTcpServer *m_control = nullptr;
    CNameService *m_names = nullptr;
    CP2pSimServer *m_p2p = nullptr;
    QMap<QString, QProcess *> m_p2pPeers; // device name -> its P2P side

    bool StartP2p(QString *error);
    QStringList P2pCommand(const QStringList &args);
};

#endif // SIMSERVER_H

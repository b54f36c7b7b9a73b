// devsim's loopback name service: the DDNS server the Hostlink stand-in asks, and the maker's name server behind
// Wirecore's look-up and login by name. TCP on 127.0.0.1, one line a request (see platform/hostlink/hostlink.h and
// namelookup.h):
//   query <ddns id>     "found <address> <port132> <port140> <port144> <port148>" of the device with that ddns-id,
//                       or "none"; port144 is the device's port unless the ports were scripted
//   resolve <name>      "found <address> <port>" of the device with that registered-name, or "none"
// Devices that are away are not found.
//
// Control commands (on devsim's control port):
//   names on|off|silent                     off: connections are refused; silent: accepted, never answered
//   names asked                             "OK <n>": the requests received since the start, answered or not
//   ddns-ports <device> <p132> <p140> <p144> <p148>   fixed answer ports ("ddns-ports <device>" forgets them)
#ifndef NAMESERVICE_H
#define NAMESERVICE_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class CSimDevice;

class CNameService : public QObject
{
    Q_OBJECT
public:
    CNameService(const QList<CSimDevice *> &devices, int port, QObject *parent);

    bool Start(QString *error);
    int Port() const { return m_port; }
    // true when the command is one of the service's (the answer is then in out).
    bool Command(const QStringList &args, QStringList *out);

private:
    QByteArray Answer(const QByteArray &line) const;
    bool Listen(QString *error);

    QList<CSimDevice *> m_devices;
    QTcpServer *m_server = nullptr;
    int m_port;
    bool m_silent = false;
    int m_asked = 0;
    QMap<QString, QList<int>> m_ports; // device name -> four answer ports
};

#endif

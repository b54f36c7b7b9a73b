// devsim: serves simulated surveillance devices on loopback.
//
//   devsim [--ports-file <file>] <config file>     serve the devices of the config (see devsimconfig.h)
//   devsim --config-text <text> [--ports-file f]   the same with the config given inline
//   devsim ctl <control port> <command ...>        send one control command (see simserver.h), print the answer
//
// When serving, the chosen ports are printed to stdout (and written to the ports file, atomically) as
// "control 127.0.0.1 <port>", "search 127.0.0.1 <port>", "device <name> <make> <address> <port>" lines and "ready".
#include "simserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTcpSocket>
#include <csignal>
#include <cstdio>

namespace {

int Ctl(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: devsim ctl <control port> <command ...>\n");
        return 2;
    }
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(args[0].toInt()));
    if (!s.waitForConnected(3000)) {
        std::fprintf(stderr, "devsim ctl: cannot connect: %s\n", qPrintable(s.errorString()));
        return 1;
    }
    s.write((args.mid(1).join(' ') + '\n').toUtf8());
    for (;;) {
        while (!s.canReadLine())
            if (!s.waitForReadyRead(5000))
                return 1;
        QString line = QString::fromUtf8(s.readLine()).trimmed();
        std::printf("%s\n", qPrintable(line));
        if (line.startsWith("OK"))
            return 0;
        if (line.startsWith("ERR"))
            return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args[0] == "ctl")
        return Ctl(args.mid(1));

    QString portsFile, configPath, configText;
    bool inlineText = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--ports-file" && i + 1 < args.size()) {
            portsFile = args[++i];
        } else if (args[i] == "--config-text" && i + 1 < args.size()) {
            configText = args[++i];
            inlineText = true;
        } else if (!args[i].startsWith("--") && configPath.isEmpty()) {
            configPath = args[i];
        } else {
            std::fprintf(stderr, "usage: devsim [--ports-file <file>] <config file> | --config-text <text>\n"
                                 "       devsim ctl <control port> <command ...>\n");
            return 2;
        }
    }
    DevsimConfig config;
    QString error;
    bool ok = inlineText ? config.Parse(configText, &error) : config.Load(configPath, &error);
    if (!ok) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(error));
        return 2;
    }
    CSimServer server(config);
    if (!server.Start(&error)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(error));
        return 1;
    }
    const QString ports = server.PortsText();
    if (!portsFile.isEmpty()) {
        QSaveFile f(portsFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(ports.toUtf8()) < 0 || !f.commit()) {
            std::fprintf(stderr, "devsim: cannot write %s\n", qPrintable(portsFile));
            return 1;
        }
    }
    std::printf("%s", qPrintable(ports));
    std::fflush(stdout);
    std::signal(SIGPIPE, SIG_IGN);
    return app.exec();
}

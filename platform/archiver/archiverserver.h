#ifndef ARCHIVERSERVER_H
#define ARCHIVERSERVER_H

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// The stand-in's command server: see archiver.h for what it answers.
class CArchiverServer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int port = 9800;
        bool ignoreQuit = false;
        bool noListen = false;
        int exitAfterSec = -1;  // < 0: never
        int replyDelayMs = 0;
        bool replyGarbage = false;
        QString logFile;
    };

    static Options OptionsFromEnvironment();

    explicit CArchiverServer(const Options &options, QObject *parent = nullptr);

    // Writes the start line and listens unless told not to; false when the port cannot be had.
    bool Start(const QString &user, const QString &word);
    void Log(const QByteArray &line);

private slots:
    void onNewConnection();
    void onReadyRead();

private:
    void handleLine(QTcpSocket *socket, const QByteArray &line);
    void reply(QTcpSocket *socket, const QByteArray &text, bool thenQuit);

    Options m_options;
    QFile m_log;
    int m_connections = 0;
    QHash<QTcpSocket *, QByteArray> m_pending; // unfinished line per connection
    // Last, so it goes first: its connections' end notices still find the table above.
    QTcpServer m_server;
};

#endif

/*
 * Runs a line-based command server on the loopback address that echoes a fixed set of texts and
 * can end the program on the quit command. Start opens the journal, arms the exit timer and then
 * listens; from there the event loop drives the rest. Received bytes gather per socket in
 * m_pending until a line end, then pass through handleLine, which classifies them, to reply, at
 * once or after the set delay.
 */
#include "archiverserver.h"

#include "archiver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

const char *const kCommands[] = {
    "qprocess::start\n", "qprocess::pause\n", "qprocess::resum\n", "qprocess::quite\n", "qprocess::restart\n",
};
// Position of the quit text in kCommands, counted from 0; reordering the table means changing this
// too.
const int kQuitCode = 3;

// An unset variable and one that is not a whole number both give the fallback.
int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariable(name).toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

CArchiverServer::Options CArchiverServer::OptionsFromEnvironment()
{
    Options o;
    o.port = envInt(ARCHIVER_ENV_PORT, kArchiverDefaultPort);
    // Checked before Start narrows the port to 16 bits, where 70000 would silently become 4464.
    if (o.port < 0 || o.port > 65535)
        o.port = kArchiverDefaultPort;
    o.ignoreQuit = !qEnvironmentVariableIsEmpty(ARCHIVER_ENV_IGNORE_QUIT);
    o.noListen = !qEnvironmentVariableIsEmpty(ARCHIVER_ENV_NO_LISTEN);
    o.exitAfterSec = envInt(ARCHIVER_ENV_EXIT_AFTER, -1);
    o.replyDelayMs = qMax(0, envInt(ARCHIVER_ENV_REPLY_DELAY, 0));
    o.replyGarbage = !qEnvironmentVariableIsEmpty(ARCHIVER_ENV_REPLY_GARBAGE);
    o.logFile = qEnvironmentVariable(ARCHIVER_ENV_LOG);
    return o;
}

CArchiverServer::CArchiverServer(const Options &options, QObject *parent)
    : QObject(parent), m_options(options)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CArchiverServer::onNewConnection);
}

void CArchiverServer::Log(const QByteArray &line)
{
    if (!m_log.isOpen())
        return;
    m_log.write(line + '\n');
    m_log.flush();
}

bool CArchiverServer::Start(const QString &user, const QString &word)
{
    if (!m_options.logFile.isEmpty()) {
        m_log.setFileName(m_options.logFile);
        m_log.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    Log("start " + user.toUtf8() + ' ' + word.toUtf8());
    if (m_options.exitAfterSec >= 0) {
        QTimer::singleShot(m_options.exitAfterSec * 1000, this, [this] {
            Log("exit by itself");
            QCoreApplication::exit(0);
        });
    }
    // Counts as success, so the caller still enters its event loop and the exit timer above can
    // fire.
    if (m_options.noListen)
        return true;
    // The loopback address only: the backup program is nobody else's to steer.
    if (!m_server.listen(QHostAddress::LocalHost, static_cast<quint16>(m_options.port))) {
        Log("listen failed " + m_server.errorString().toUtf8());
        return false;
    }
    Log("listen 127.0.0.1 " + QByteArray::number(m_server.serverPort()));
    return true;
}

void CArchiverServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        Log("connection " + QByteArray::number(++m_connections));
        m_pending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, &CArchiverServer::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void CArchiverServer::onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || !m_pending.contains(socket))
        return;
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    int end;
    // A read may hold half a line or several: "qprocess::st" waits in the buffer until "art\n"
    // completes it.
    while ((end = buffer.indexOf('\n')) >= 0) {
        const QByteArray line = buffer.left(end + 1);
        buffer.remove(0, end + 1);
        handleLine(socket, line);
        // Writing the answer can end the connection, and its disconnected handler then removes the
        // entry that buffer refers to.
        if (!m_pending.contains(socket))
            return;
    }
    // What is left here has no line end yet, so this bounds what a connection can make the table
    // hold.
    if (buffer.size() > kArchiverMaxLine) {
        Log("garbage " + QByteArray::number(buffer.size()));
        m_pending.remove(socket);
        socket->abort();
        socket->deleteLater();
    }
}

void CArchiverServer::handleLine(QTcpSocket *socket, const QByteArray &line)
{
    int code = -1;
    for (int i = 0; i < 5; ++i) {
        if (line == kCommands[i])
            code = i;
    }
    if (code < 0) {
        Log("garbage " + QByteArray::number(line.size()));
        return;
    }
    Log("command " + line.left(line.size() - 1));
    const bool quit = code == kQuitCode;
    if (quit)
        Log(m_options.ignoreQuit ? "quit ignored" : "quit");
    const QByteArray answer = m_options.replyGarbage ? QByteArray(kArchiverGarbage) : line;
    const bool thenQuit = quit && !m_options.ignoreQuit;
    if (m_options.replyDelayMs > 0) {
        // The socket may be deleted during the delay; the guard then turns null, which reply
        // accepts.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(m_options.replyDelayMs, this, [this, guard, answer, thenQuit] {
            reply(guard.data(), answer, thenQuit);
        });
    } else {
        reply(socket, answer, thenQuit);
    }
}

void CArchiverServer::reply(QTcpSocket *socket, const QByteArray &text, bool thenQuit)
{
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
        socket->write(text);
        socket->flush();
        // Leaving the event loop would stop pending output, so the answer gets up to a second to
        // go out first.
        if (thenQuit)
            socket->waitForBytesWritten(1000);
    }
    // Applies even when the socket has gone: a quit once accepted still ends the program.
    if (thenQuit)
        QCoreApplication::exit(0);
}

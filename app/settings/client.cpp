#include "client.h"

#include "appcontext.h"
#include "backupportholder.h"
#include "backupprocess.h"
#include "datamanager.h"
#include "debugout.h"
#include "initlanguage.h"
#include "messagedialog.h"
#include "settings.h"
#include "tipsdlg.h"
#include "utility.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <chrono>

namespace {

const char kProgramName[] = "Archiver3";
// How the backup program is told the port to listen on when it is not the
// default one. A value already in the environment is left to the program.
const char kProgramPortVariable[] = "ARCHIVER3_PORT";
enum { CodeStart = 0, CodePause = 1, CodeResume = 2, CodeQuit = 3, CodeRestart = 4 };
// How long a program left on the port gets to end after the quit command.
const int kLeftProgramQuitMs = 5000;

int FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.serverPort();
}

// Whether something accepts connections on the loopback port.
bool PortTaken(int port, QTcpSocket *probe)
{
    probe->connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    if (probe->waitForConnected(1000))
        return true;
    probe->abort();
    return false;
}

AppRunState &RunState()
{
    return CAppContext::GetInstance()->m_runState;
}

} // namespace

CClient::CClient()
    : QObject(nullptr)
{
    const QString global = GlobalConfigFolder(CAppContext::ProgramFolder());
    SetLinkSettings(LoadBackupLinkSettings(global.isEmpty() ? QString() : global + QStringLiteral("/Config.ini")));
    SetClock(nullptr);
    SetPrompt(nullptr);
    SetUserNameSource(nullptr);
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    // Emitted on the watchdog thread: the kill runs queued on the GUI thread.
    // Connected once here, so later starts do not add further connections.
    connect(this, &CClient::sig_closebackupProcess, this, &CClient::slot_closebackupProcess);
}

CClient::~CClient()
{
    StopWatchdog();
    // Nothing may reach this half-destroyed client while the children go.
    if (m_socket)
        disconnect(m_socket, nullptr, this, nullptr);
    if (m_process) {
        disconnect(m_process, nullptr, this, nullptr);
        // A program still there (the window went without its close) is asked to quit as at any end, and
        // killed only when it has not ended within the end's wait.
        if (SendQuitCommand()) {
            m_socket->flush();
            m_process->waitForFinished(EndWaitMs);
        }
        m_process->close();
        delete m_process;
        m_process = nullptr;
    }
}

void CClient::SetClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return static_cast<quint32>(QDateTime::currentSecsSinceEpoch()); });
}

void CClient::SetPrompt(Prompt prompt)
{
    if (prompt) {
        m_prompt = std::move(prompt);
        return;
    }
    m_prompt = [this](const QString &textKey) {
        TipsDlg tip(m_noticeParent.data());
        tip.ShowTip(CInitLanguage::Translate(textKey), CInitLanguage::Translate(QStringLiteral("System.Prompt")), true, 0);
    };
}

void CClient::SetUserNameSource(UserNameSource source)
{
    m_userName = source ? std::move(source)
                        : UserNameSource([] { return CDataManager::GetInstance()->GetCurrentUserName(); });
}

QString CClient::ProgramPath() const
{
    const QString folder = m_programFolder.isEmpty() ? CAppContext::ProgramFolder() : m_programFolder;
    // A full path: the program is never looked up through PATH.
    return QDir(QDir(folder).absolutePath()).absoluteFilePath(QString::fromLatin1(kProgramName));
}

qint64 CClient::ProgramId() const
{
    return m_process ? m_process->processId() : 0;
}

void CClient::ShowPrompt(const QString &textKey)
{
    if (m_prompt)
        m_prompt(textKey);
}

bool CClient::StartBackup(bool timeRecord)
{
    m_quitRequested = false;
    if (m_process)
        return true;

    if (!ClearPort()) {
        OutputDebugText(QStringLiteral("backup port %1 is taken").arg(m_link.port));
        ShowPrompt(QStringLiteral("Tip.The backup port is taken by another program!"));
        return true;
    }
    const QStringList args{m_userName(), timeRecord ? QStringLiteral("TimeRecord") : QStringLiteral("NoTimeRecord")};
    m_process = new CBackupProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QLatin1String(kProgramPortVariable)))
        environment.insert(QLatin1String(kProgramPortVariable), QString::number(m_link.port));
    connect(m_process, &CBackupProcess::finished, this, &CClient::slot_Finished);
    if (!m_process->start(ProgramPath(), args, environment, m_link.startTimeoutMs)) {
        // Dropped, so that a later start request tries again.
        CBackupProcess *failed = m_process;
        m_process = nullptr;
        disconnect(failed, nullptr, this, nullptr);
        OutputDebugText(QStringLiteral("backup program not started: %1: %2").arg(ProgramPath(), failed->errorString()));
        failed->deleteLater();
        ShowPrompt(QStringLiteral("Tip.Start backup error!"));
        return true;
    }
    RunState().backupState = timeRecord ? 2 : 3;
    CreateSocket();
    return true;
}

bool CClient::ClearPort()
{
    if (m_freePortWanted || m_link.port == 0) {
        m_freePortWanted = true;
        m_link.port = FreeLoopbackPort();
        return m_link.port != 0;
    }
    // Without a program to start there is nothing to make room for.
    if (!QFileInfo(ProgramPath()).isExecutable())
        return true;
    const quint16 port = static_cast<quint16>(m_link.port);
    const QString name = QString::fromLatin1(kProgramName);
    const BackupPortHolder holder = FindBackupPortHolder(port, name);
    if (holder == BackupPortHolder::None)
        return true;
    if (holder == BackupPortHolder::Unknown) {
        // Nothing tells whose it is: a taken port is left alone.
        QTcpSocket probe;
        return !PortTaken(port, &probe);
    }
    if (holder == BackupPortHolder::Other)
        return false;
    // This user's backup program, left from an earlier run: asked to quit through its own protocol, which it
    // answers by repeating the command.
    QString text;
    BackupCommandText(CodeQuit, text);
    const QByteArray command = text.toLatin1();
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!probe.waitForConnected(1000))
        return FindBackupPortHolder(port, name) == BackupPortHolder::None;
    probe.write(command);
    probe.waitForBytesWritten(1000);
    QByteArray reply;
    while (reply.size() < command.size() && probe.waitForReadyRead(1000))
        reply += probe.readAll();
    probe.abort();
    if (reply != command)
        return false;
    for (int waited = 0; waited < kLeftProgramQuitMs; waited += 100) {
        if (FindBackupPortHolder(port, name) == BackupPortHolder::None)
            return true;
        QThread::msleep(100);
    }
    return false;
}

void CClient::CreateSocket()
{
    if (m_socket)
        return;
    m_socket = new QTcpSocket(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 0);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &CClient::slot_OnDataReceive);
    connect(m_socket, &QTcpSocket::disconnected, this, &CClient::slot_OnDisconnect);
}

bool CClient::IsConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_connected;
}

bool CClient::ConnectToBackup()
{
    if (!m_socket)
        return false;
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    // The backup program listens on the loopback address only.
    m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(m_link.port),
                            QIODevice::ReadWrite);
    if (!m_socket->waitForConnected(m_link.connectTimeoutMs)) {
        m_socket->abort();
        return false;
    }
    m_connected = true;
    return true;
}

void CClient::slot_sessionOpened()
{
    ConnectToBackup();
}

bool CClient::SendText(const QByteArray &text)
{
    OutputDebugText(QString::fromLatin1(text));
    if (!m_socket)
        return true;
    return m_socket->write(text) >= 0;
}

bool CClient::SendCode(int code)
{
    if (!m_socket)
        return false; // the program never started in this run
    QString text;
    BackupCommandText(code, text);
    const QByteArray bytes = text.toLatin1();
    if (IsConnected()) {
        SendText(bytes);
        return true;
    }
    const bool connected = ConnectToBackup();
    if (connected)
        SendText(bytes);
    return connected;
}

bool CClient::SendStart()
{
    return SendCode(CodeStart);
}

bool CClient::SendPause()
{
    return SendCode(CodePause);
}

bool CClient::SendRestart()
{
    return SendCode(CodeRestart);
}

void CClient::RunBackupCommand(int code)
{
    switch (code) {
    case 0:
    case 2:
        StartBackup(true);
        break;
    case 1:
        SendPause();
        break;
    case 3:
        QuitBackup();
        break;
    case 4:
        SendRestart();
        break;
    default:
        break;
    }
}

void CClient::slot_OnDataReceive()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        socket = m_socket;
    if (!socket)
        return;
    const QString text = QString::fromLatin1(socket->readAll());
    int code = CodeStart; // a reply that is no command text counts as the start reply
    BackupCommandCode(text, code);
    bool changed = true;
    if (code == CodeStart || code == CodeResume)
        RunState().backupState = 2;
    else if (code == CodePause)
        RunState().backupState = 3;
    else
        changed = false;
    // One command, one reply, one connection.
    socket->close();
    if (changed)
        emit sig_BackStatusChange();
}

void CClient::slot_OnDisconnect()
{
    if (!m_socket)
        return;
    m_socket->close();
    m_connected = false;
}

bool CClient::SendQuitCommand()
{
    QString text;
    BackupCommandText(CodeQuit, text);
    if (!IsConnected() && !ConnectToBackup())
        return false;
    SendText(text.toLatin1());
    return true;
}

bool CClient::QuitBackup()
{
    m_quitRequested = true;
    if (!m_process) {
        RunState().backupState = 0;
        return false;
    }
    if (!SendQuitCommand()) {
        // It takes no connection, so it cannot be asked: end it now.
        KillProgram();
        RunState().backupState = 0;
        return true;
    }

    m_quitTime = m_clock();
    m_waitDialog = new CMessageDialog(m_noticeParent.data());
    m_waitDialog->setCloseButtonVisible(false);
    m_waitDialog->setText(CInitLanguage::Translate(QStringLiteral("Tip.Waite for backup process to quit!")));
    StartWatchdog();
    // The reply and the end of the program are handled inside the notice's
    // loop. Only the program's end takes the notice away: a notice dismissed
    // while the program still runs comes back.
    while (m_process && m_waitDialog)
        m_waitDialog->exec();
    delete m_waitDialog.data();
    RunState().backupState = 0;
    return true;
}

bool CClient::QuitBackupNow(int waitMs)
{
    m_quitRequested = true;
    if (!m_process) {
        RunState().backupState = 0;
        return false;
    }
    if (SendQuitCommand()) {
        m_socket->flush();
        if (m_process)
            m_process->waitForFinished(waitMs);
    }
    // slot_Finished has run when it ended; otherwise it is killed here.
    KillProgram();
    RunState().backupState = 0;
    return true;
}

void CClient::EndWaitNotice()
{
    if (m_waitDialog)
        m_waitDialog->done(0);
}

void CClient::StartWatchdog()
{
    if (m_watchdog.isRunning())
        return;
    m_stopWatchdog = false;
    m_watchLimitSec = m_link.quitLimitSec;
    m_watchdog.SetThreadFunc(&CClient::WatchdogThreadProc, this);
    m_watchdog.start(QThread::InheritPriority);
}

int CClient::WatchdogThreadProc(void *arg)
{
    if (arg)
        static_cast<CClient *>(arg)->WatchdogLoop();
    return 0;
}

void CClient::WatchdogLoop()
{
    // Every touch of this object happens under the lock, and StopWatchdog takes
    // it last: the end of the loop is then ordered before the client goes,
    // also for ThreadSanitizer, which cannot see QThread::wait's hand-over.
    std::unique_lock<std::mutex> lock(m_watchMutex);
    while (!m_stopWatchdog) {
        lock.unlock();
        const quint32 now = m_clock();
        lock.lock();
        const quint32 quitTime = m_quitTime;
        if (now >= quitTime && now - quitTime >= static_cast<quint32>(m_watchLimitSec.load())) {
            // The close (when one waits) goes on from the end-of-program handler.
            if (RunState().backupState != 0)
                emit sig_closebackupProcess();
            return;
        }
        m_watchWake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopWatchdog.load(); });
    }
}

void CClient::StopWatchdog()
{
    if (m_watchdog.isRunning()) {
        {
            std::lock_guard<std::mutex> lock(m_watchMutex);
            m_stopWatchdog = true;
        }
        m_watchWake.notify_all();
        m_watchdog.wait();
    }
    std::lock_guard<std::mutex> lock(m_watchMutex);
}

void CClient::slot_closebackupProcess()
{
    KillProgram();
}

void CClient::KillProgram()
{
    if (!m_process)
        return;
    // Kills the program and waits for it; slot_Finished runs inside.
    CBackupProcess *process = m_process;
    process->close();
    if (m_process == process) {
        m_process = nullptr;
        process->deleteLater();
    }
}

void CClient::slot_Finished(int exitCode, QProcess::ExitStatus status)
{
    Q_UNUSED(exitCode);
    Q_UNUSED(status);
    auto *ended = qobject_cast<CBackupProcess *>(sender());
    if (!m_process || (ended && ended != m_process))
        return;
    RunState().backupState = 0;
    // Released in every case, so that a later start request starts a new program.
    m_process->deleteLater();
    m_process = nullptr;
    emit sig_BackStatusChange();
    StopWatchdog();
    if (RunState().closePending) {
        emit sig_closeRequest(RunState().closeLogout, false);
        EndWaitNotice();
    } else if (m_quitRequested) {
        // A quit outside a close: the notice ends with the program, the main window stays.
        EndWaitNotice();
    } else {
        ShowPrompt(QStringLiteral("Tip.The backup progress brake down!"));
    }
}

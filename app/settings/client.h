#ifndef CLIENT_H
#define CLIENT_H

#include "backuplinksettings.h"
#include "mythread.h"

#include <QObject>
#include <QPointer>
#include <QProcess>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class CBackupProcess;
class CMessageDialog;
class QTcpSocket;
class QWidget;

// The backup program's client: starts the program folder's Archiver3 with
// the user's name and "TimeRecord" or "NoTimeRecord", steers it with one
// command text per connection to the loopback port, follows its state in the
// application context's run state (backupState) and makes sure it has ended
// before the main window closes.
//
// Everything runs on the GUI thread except the quit watchdog, which only
// reads the clock and hands the kill back through sig_closebackupProcess.
//
// The main window connects sig_BackStatusChange to its EmitBackStatusChange
// and sig_closeRequest to its close routine (directly: the close routine
// runs inside the end-of-program handler, while the wait notice is open).
class CClient : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<quint32()>;                    // seconds since 1970; called on the watchdog thread
    using Prompt = std::function<void(const QString &textKey)>; // a message with only OK, titled "System.Prompt"
    using UserNameSource = std::function<QString()>;

    // How long a program still there when the client goes gets to end after the quit command.
    enum { EndWaitMs = 1500 };

    CClient();
    // Asks a program still there to quit; it is killed when it has not ended within EndWaitMs.
    ~CClient() override;

    // Starts the program unless one is already there (also after a failed
    // start, which tries again). Always true.
    bool StartBackup(bool timeRecord);
    // Asks the program to quit and waits, in a modal notice, for its end;
    // kills it at once when it takes no connection. False when there was no
    // program. The run state's backupState is 0 afterwards.
    bool QuitBackup();
    // The same without the notice, for an end that asks no one: the program
    // gets at most waitMs to end after the quit command, then it is killed.
    bool QuitBackupNow(int waitMs);
    // One command each; false when there is no connection (nothing is sent
    // before the program has been started).
    bool SendStart();
    bool SendPause();
    bool SendRestart();
    // The pages' codes: 0 and 2 start (with time recording), 1 pauses,
    // 3 quits, 4 restarts; any other code does nothing.
    void RunBackupCommand(int code);

    bool ConnectToBackup();
    bool IsConnected() const;
    bool SendText(const QByteArray &text);
    void CreateSocket();
    void StartWatchdog();
    void StopWatchdog();

    // True while a program process exists.
    bool HasProgram() const { return m_process != nullptr; }
    qint64 ProgramId() const;

    // The folder whose Archiver3 is started (the program's own unless set).
    void SetProgramFolder(const QString &folder) { m_programFolder = folder; }
    QString ProgramPath() const;
    void SetLinkSettings(const BackupLinkSettings &settings)
    {
        m_link = settings;
        m_freePortWanted = settings.port == 0;
    }
    BackupLinkSettings LinkSettings() const { return m_link; }
    // Only while no quit is waiting; null restores the standard one.
    void SetClock(Clock clock);
    void SetPrompt(Prompt prompt);
    void SetUserNameSource(UserNameSource source);
    // The wait notice's and the prompts' parent (the main window).
    void SetNoticeParent(QWidget *parent) { m_noticeParent = parent; }

signals:
    void sig_closebackupProcess();
    // backupState changed: the main window's EmitBackStatusChange.
    void sig_BackStatusChange();
    // The program has ended while a close waits for it: the main window's
    // close routine with the stored logout argument and no question.
    void sig_closeRequest(bool logout, bool ask);

public slots:
    void slot_OnDataReceive();
    void slot_OnDisconnect();
    void slot_Finished(int exitCode, QProcess::ExitStatus status);
    void slot_closebackupProcess();
    void slot_sessionOpened();

private:
    static int WatchdogThreadProc(void *arg);
    void WatchdogLoop();
    bool SendCode(int code);
    // Sends the quit command, connecting first when needed; false when the
    // program takes no connection.
    bool SendQuitCommand();
    void ShowPrompt(const QString &textKey);
    void EndWaitNotice();
    void KillProgram();
    // Makes the port free for a new program: a free port is taken when one is
    // wanted; this user's backup program on the port (one left from an
    // earlier run) is asked to quit through the protocol. Anything else there
    // is left alone at once. False when the port stays taken.
    bool ClearPort();

    QTcpSocket *m_socket = nullptr;
    CBackupProcess *m_process = nullptr;
    bool m_quitRequested = false;
    bool m_connected = false;
    QPointer<CMessageDialog> m_waitDialog;
    CMyThread m_watchdog;
    std::atomic<bool> m_stopWatchdog{false};
    std::atomic<quint32> m_quitTime{0};
    std::atomic<int> m_watchLimitSec{45};
    std::mutex m_watchMutex;            // the watchdog's wake-up and its hand-over at the end
    std::condition_variable m_watchWake;

    QString m_programFolder;
    BackupLinkSettings m_link;
    bool m_freePortWanted = false;
    Clock m_clock;
    Prompt m_prompt;
    UserNameSource m_userName;
    QPointer<QWidget> m_noticeParent;
};

#endif

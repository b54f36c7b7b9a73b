#ifndef BACKUPPROCESS_H
#define BACKUPPROCESS_H

#include <QProcess>

#include <sys/types.h>

// The backup program's process: it ends with this program however this one
// ends (a crash or SIGKILL included), so that it never stays behind holding
// its port. The kernel sends it SIGTERM when the thread that started it (the
// GUI thread, which lives as long as the process) is gone.
class CBackupProcess : public QProcess
{
    Q_OBJECT
public:
    explicit CBackupProcess(QObject *parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    const pid_t m_parent;
};

#endif

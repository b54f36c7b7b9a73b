// The main window's relays to the backup program's client.
#include "mainwidget.h"

#include "appcontext.h"
#include "datamanager.h"

namespace {

AppRunState &RunState()
{
    return CAppContext::GetInstance()->m_runState;
}

} // namespace

void CMainWidget::ConnectBackupClient()
{
    m_client.SetNoticeParent(this);
    connect(&m_client, &CClient::sig_BackStatusChange, this, &CMainWidget::EmitBackStatusChange);
    // Direct: it arrives inside the client's end-of-program handler while
    // the wait notice is open, and continues the close that waits there.
    connect(&m_client, &CClient::sig_closeRequest, this, &CMainWidget::on_closeBtn_clicked, Qt::DirectConnection);
}

void CMainWidget::LaunchBackup(bool timeRecord)
{
    if (RunState().backupState == 0)
        m_client.StartBackup(timeRecord);
    emit sig_BackStatusChange();
}

void CMainWidget::ResumeBackup()
{
    const int state = RunState().backupState;
    if (state != 0 && state != 2)
        m_client.SendStart();
    emit sig_BackStatusChange();
}

void CMainWidget::PauseBackup()
{
    if (RunState().backupState == 2)
        m_client.SendPause();
    emit sig_BackStatusChange();
}

void CMainWidget::QuitBackup()
{
    m_client.QuitBackup();
    RunState().backupState = 0;
}

void CMainWidget::EmitBackStatusChange()
{
    emit sig_BackStatusChange();
}

void CMainWidget::slot_SendBackUpProgress(int command)
{
    m_client.RunBackupCommand(command);
}

void CMainWidget::slot_BackUpFinished(int exitCode, QProcess::ExitStatus status)
{
    Q_UNUSED(exitCode);
    Q_UNUSED(status);
    RunState().backupState = 0;
}

#include "datamanager.h"

#include "core/processexit.h"

// The log database's part of loading and of deleting a user.

void CDataManager::OpenLogDatabase()
{
    // Opened once per process; a later login attempt keeps the connection
    // and its purge thread, and makes the tables of the name tried now.
    // The purge gets the retention of the settings just loaded.
    m_logDb.SetRetention(m_settings.systemLogDays, m_settings.alarmLogDays);
    if (!m_logDb.Open(ProgramFolder()))
        Prompt(QStringLiteral("System.Database Error"));
    // Its purge and journal threads run from here on: at the process's end
    // they stop before Qt's SQL cleanup, added with the first connection,
    // closes the connections under them.
    CProcessExit::Register(CProcessExit::DataManager, &CDataManager::ReleaseInstance);
    m_logDb.CreateTables();
}

void CDataManager::DropLogTables(const QString &userName)
{
    m_logDb.DropTables(userName);
}

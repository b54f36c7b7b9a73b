#include "datamanager.h"

// The log database's part of loading and of deleting a user.

void CDataManager::OpenLogDatabase()
{
}

void CDataManager::DropLogTables(const QString &userName)
{
    Q_UNUSED(userName);
}

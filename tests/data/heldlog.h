// Another program's connection to a log, holding the lock its statements
// take until it lets go.
#ifndef HELDLOG_H
#define HELDLOG_H

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

// Opens the file as the connection "held" and runs the statements; false
// when one fails.
inline bool HoldLog(const QString &path, const QStringList &statements)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("held"));
    db.setDatabaseName(path);
    if (!db.open())
        return false;
    QSqlQuery q(db);
    for (const QString &statement : statements) {
        if (!q.exec(statement))
            return false;
    }
    return true;
}

// Commits and closes the connection "held".
inline void ReleaseHeldLog()
{
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("held"));
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("held"));
}

#endif

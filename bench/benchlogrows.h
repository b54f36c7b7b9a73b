// The log benchmarks' look into the file: admin's alarm rows, read through a
// connection of their own.
#ifndef BENCHLOGROWS_H
#define BENCHLOGROWS_H

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// Rows of admin's alarm table that match the condition; -1 when the file
// cannot be read.
inline long CountAlarmRows(const QString &path, const QString &where)
{
    long n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral("SELECT count(*) FROM adminalarm WHERE ") + where) && q.next())
            n = q.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return n;
}

#endif

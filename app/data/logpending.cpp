#include "logpending.h"

#include "storedfile.h"
#include "xmlfilesave.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char kMagic[] = "ORV3 log statements";
const qint32 kVersion = 1;
const int kStampWidth = 15; // milliseconds since 1970, zero-filled

QString Prefix(const QString &databasePath)
{
    return QFileInfo(databasePath).fileName() + QStringLiteral("-pending-");
}

} // namespace

namespace LogPendingFile {

QStringList List(const QString &databasePath)
{
    if (databasePath.isEmpty())
        return {};
    const QFileInfo db(databasePath);
    QDir dir = db.absoluteDir();
    QStringList out;
    // Names carry a fixed-width time, so name order is the order written.
    const QString prefix = Prefix(databasePath);
    for (const QString &name : dir.entryList({prefix + QLatin1Char('*')}, QDir::Files, QDir::Name)) {
        // A save cut short leaves its temporary file, with a suffix.
        const QString stamp = name.mid(prefix.size());
        bool number = false;
        stamp.toLongLong(&number);
        if (number && stamp.size() == kStampWidth)
            out << dir.absoluteFilePath(name);
    }
    return out;
}

QString Save(const QString &databasePath, const std::vector<LogStatement> &statements)
{
    if (databasePath.isEmpty())
        return QString();
    const QFileInfo db(databasePath);
    QString path;
    for (qint64 stamp = QDateTime::currentMSecsSinceEpoch();; ++stamp) {
        path = db.absoluteDir().absoluteFilePath(Prefix(databasePath) + QStringLiteral("%1").arg(stamp, kStampWidth, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(path))
            break;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << QByteArray(kMagic) << kVersion << quint32(statements.size());
    for (const LogStatement &s : statements)
        out << qint32(s.kind) << s.user << s.values;
    // Written whole and synced, or not at all: a file cut short (a full
    // disk) would hold accepted statements nobody can read back.
    if (out.status() != QDataStream::Ok
        || !SaveBytesAtomic(bytes.toStdString(), QFile::encodeName(path).toStdString()))
        return QString();
    MakeOwnerOnly(QFile::encodeName(path).toStdString());
    return path;
}

bool Load(const QString &path, std::vector<LogStatement> *statements)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_5_15);
    QByteArray magic;
    qint32 version = 0;
    quint32 count = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return false;
    std::vector<LogStatement> read;
    for (quint32 i = 0; i < count; ++i) {
        LogStatement s;
        qint32 kind = 0;
        in >> kind >> s.user >> s.values;
        const int needed = kind == LogStatement::InsertAlarm ? 4 : kind == LogStatement::InsertOperator ? 2
                         : kind == LogStatement::DeleteDevice ? 1
                         : kind == LogStatement::DropUser || kind == LogStatement::CreateTables ? 0 : -1;
        if (in.status() != QDataStream::Ok || needed < 0 || s.values.size() != needed || s.user.isEmpty())
            return false;
        s.kind = kind;
        s.kept = true;
        read.push_back(std::move(s));
    }
    if (!in.atEnd())
        return false;
    statements->insert(statements->end(), read.begin(), read.end());
    return true;
}

QByteArray Digest(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

} // namespace LogPendingFile

/*
 * Turns waiting log statements into files beside the log database and reads them back, in two
 * formats. A kept file is written in one go with a statement count and loads completely or not at
 * all; a journal is a header followed by separately checksummed records, so it can grow by
 * appending and still be read up to the first bad record. Both are named after the database plus a
 * fixed-width time, the journal with a further suffix, which is how one is matched to the other.
 * The functions share no state beyond the folder itself: what CLogJournal appends comes from
 * JournalHeader, then JournalRecord.
 */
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
// The loaders accept exactly this number, here and in kJournalVersion, so raising it makes files
// already on disk unreadable unless the loader also learns the old layout.
const qint32 kVersion = 1;
const char kJournalMagic[] = "ORV3 log journal";
const qint32 kJournalVersion = 1;
const int kStampWidth = 15; // milliseconds since 1970, zero-filled
const char kJournalSuffix[] = ".journal";
const char kTmpMark[] = ".tmp-";

QString Prefix(const QString &databasePath)
{
    return QFileInfo(databasePath).fileName() + QStringLiteral("-pending-");
}

// Compares with '0' to '9' because QChar::isDigit would also accept the digits of other scripts.
bool IsStamp(const QString &text)
{
    if (text.size() != kStampWidth)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The names in the log's folder that start with its prefix and end as the
// pattern says.
QStringList NamesBeside(const QString &databasePath, const QString &pattern, QDir *dir)
{
    *dir = QFileInfo(databasePath).absoluteDir();
    return dir->entryList({Prefix(databasePath) + pattern}, QDir::Files, QDir::Name);
}

// The statements a file holds need this many bound values (-1: no kind).
int ValuesOf(int kind)
{
    // Both loaders compare this with the number of values read, so a new kind has to be added here
    // or files holding it are refused.
    return kind == LogStatement::InsertAlarm ? 4 : kind == LogStatement::InsertOperator ? 2
         : kind == LogStatement::DeleteDevice ? 1
         : kind == LogStatement::DropUser || kind == LogStatement::CreateTables ? 0 : -1;
}

// A path under a time that neither a kept file nor a journal has, so that
// a kept file of a journal's time always is that journal's.
QString FreeStampPath(const QString &databasePath, const QString &suffix)
{
    const QDir dir = QFileInfo(databasePath).absoluteDir();
    // Starts at the present time and steps a millisecond at a time past names in use: if
    // 1700000000000 is taken, 1700000000001 is tried next.
    for (qint64 stamp = QDateTime::currentMSecsSinceEpoch();; ++stamp) {
        // For a database "log.db" and the stamp 1700000000000 the name is
        // "log.db-pending-001700000000000".
        const QString kept = dir.absoluteFilePath(Prefix(databasePath) + QStringLiteral("%1").arg(stamp, kStampWidth, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(kept) && !QFileInfo::exists(kept + QLatin1String(kJournalSuffix)))
            return kept + suffix;
    }
}

} // namespace

namespace LogPendingFile {

QStringList List(const QString &databasePath)
{
    if (databasePath.isEmpty())
        return {};
    QDir dir;
    QStringList out;
    // Names carry a fixed-width time, so name order is the order written.
    const int prefix = Prefix(databasePath).size();
    for (const QString &name : NamesBeside(databasePath, QStringLiteral("*"), &dir)) {
        // A save cut short leaves its temporary file, with a suffix; a
        // journal has one too.
        if (IsStamp(name.mid(prefix)))
            out << dir.absoluteFilePath(name);
    }
    return out;
}

QString Save(const QString &databasePath, const std::vector<LogStatement> &statements)
{
    if (databasePath.isEmpty())
        return QString();
    const QString path = FreeStampPath(databasePath, QString());
    return SaveAs(path, statements) ? path : QString();
}

bool SaveAs(const QString &path, const std::vector<LogStatement> &statements)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version is pinned, the same in writers and readers, so that a newer Qt does not
    // change the layout of the files.
    out.setVersion(QDataStream::Qt_5_15);
    // The count lets Load notice a file that ends early. A statement's journal number is not
    // stored in a kept file.
    out << QByteArray(kMagic) << kVersion << quint32(statements.size());
    for (const LogStatement &s : statements)
        out << qint32(s.kind) << s.user << s.values;
    // Written whole and synced, or not at all: a file cut short (a full
    // disk) would hold accepted statements nobody can read back.
    if (out.status() != QDataStream::Ok
        || !SaveBytesAtomic(bytes.toStdString(), QFile::encodeName(path).toStdString()))
        return false;
    MakeOwnerOnly(QFile::encodeName(path).toStdString());
    return true;
}

// Appends to the caller's list only after the whole file has passed, so on false the list is as it
// was.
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
    // The count comes from the file, so no memory is reserved from it; one that is too large ends
    // at the first read past the end.
    for (quint32 i = 0; i < count; ++i) {
        LogStatement s;
        qint32 kind = 0;
        in >> kind >> s.user >> s.values;
        const int needed = ValuesOf(kind);
        if (in.status() != QDataStream::Ok || needed < 0 || s.values.size() != needed || s.user.isEmpty())
            return false;
        s.kind = kind;
        s.kept = true;
        read.push_back(std::move(s));
    }
    // Bytes left after the counted statements mean the count and the contents disagree, and the
    // file is refused.
    if (!in.atEnd())
        return false;
    statements->insert(statements->end(), read.begin(), read.end());
    return true;
}

// The SHA-256 of the contents in hex. Empty means the file could not be read; an empty file still
// gives 64 digits.
QByteArray Digest(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

QStringList ListJournals(const QString &databasePath)
{
    if (databasePath.isEmpty())
        return {};
    QDir dir;
    QStringList out;
    const int prefix = Prefix(databasePath).size();
    const int suffix = int(qstrlen(kJournalSuffix));
    for (const QString &name : NamesBeside(databasePath, QLatin1Char('*') + QLatin1String(kJournalSuffix), &dir)) {
        // What lies between prefix and suffix must be the stamp: "log.db-pending-" is 15
        // characters and ".journal" 8, so a name of 38 leaves the 15 digits.
        if (IsStamp(name.mid(prefix, name.size() - prefix - suffix)))
            out << dir.absoluteFilePath(name);
    }
    return out;
}

// Picks a name but creates no file; CreateJournal does that.
QString NewJournalPath(const QString &databasePath)
{
    return databasePath.isEmpty() ? QString() : FreeStampPath(databasePath, QLatin1String(kJournalSuffix));
}

// Cuts by length without looking at the ending, so the path must be one that ListJournals or
// NewJournalPath gave.
QString KeptPathOf(const QString &journalPath)
{
    return journalPath.left(journalPath.size() - int(qstrlen(kJournalSuffix)));
}

QByteArray JournalHeader(const QByteArray &id)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << QByteArray(kJournalMagic) << kJournalVersion << id;
    return bytes;
}

// A record: its length and checksum, then the statement. The checksum
// tells a record from the zeros a file system may leave at the end of a
// file whose last write never reached the disk.
QByteArray JournalRecord(const LogStatement &s)
{
    // Built first, since its length and checksum go in front of it.
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << quint64(s.seq) << qint32(s.kind) << s.user << s.values;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(body.size()) << quint16(qChecksum(body.constData(), uint(body.size())));
    // Raw, because streaming the array would add a length of its own and LoadJournal would lose
    // its place. A body of 40 bytes makes a record of 46: 4 for the length, 2 for the checksum.
    out.writeRawData(body.constData(), body.size());
    return bytes;
}

// False means the file did not open or its header is wrong. A bad record merely ends the reading:
// those before it are returned with true, possibly none at all.
bool LoadJournal(const QString &path, QByteArray *id, std::vector<LogStatement> *statements)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    QByteArray magic;
    qint32 version = 0;
    in >> magic >> version >> *id;
    if (in.status() != QDataStream::Ok || magic != kJournalMagic || version != kJournalVersion || id->isEmpty())
        return false;
    for (;;) {
        quint32 size = 0;
        quint16 sum = 0;
        in >> size >> sum;
        const qint64 at = in.device()->pos();
        // A tail of zeros reads as size 0 and stops here, as does a record cut short: with 40
        // bytes left, a size of 41 is refused before anything is copied.
        if (in.status() != QDataStream::Ok || size == 0 || size > quint32(bytes.size() - at))
            break;
        const QByteArray body = bytes.mid(int(at), int(size));
        if (qChecksum(body.constData(), size) != sum)
            break;
        in.skipRawData(int(size));
        // The body gets its own stream, so a malformed one cannot read on into the next record.
        QDataStream record(body);
        record.setVersion(QDataStream::Qt_5_15);
        LogStatement s;
        quint64 seq = 0;
        qint32 kind = 0;
        record >> seq >> kind >> s.user >> s.values;
        // Numbering starts at 1, and CLogJournal::Record uses 0 for "no journal statement", so 0
        // is not a valid number here.
        if (record.status() != QDataStream::Ok || ValuesOf(kind) < 0 || s.values.size() != ValuesOf(kind)
            || s.user.isEmpty() || seq == 0)
            break;
        s.kind = kind;
        // Settle needs the number to leave out what the log already holds: with 7 recorded there,
        // records 5 to 9 yield 8 and 9.
        s.seq = seq;
        s.kept = true;
        statements->push_back(std::move(s));
    }
    return true;
}

QStringList StrayCopies(const QString &databasePath)
{
    if (databasePath.isEmpty())
        return {};
    QDir dir;
    QStringList out;
    const int prefix = Prefix(databasePath).size();
    for (const QString &name : NamesBeside(databasePath, QLatin1Char('*') + QLatin1String(kTmpMark) + QLatin1Char('*'), &dir)) {
        // The prefix is cut off first, so a ".tmp-" within the database's own name is not mistaken
        // for the mark.
        QString stamp = name.mid(prefix);
        stamp.truncate(stamp.indexOf(QLatin1String(kTmpMark)));
        // Copies of journals and of kept files both count: "001700000000000.journal.tmp-Ab12Cd" is
        // cut to the bare stamp in two steps. Settle deletes what is listed, so a name without a
        // proper stamp is left out.
        if (stamp.endsWith(QLatin1String(kJournalSuffix)))
            stamp.chop(int(qstrlen(kJournalSuffix)));
        if (IsStamp(stamp))
            out << dir.absoluteFilePath(name);
    }
    return out;
}

} // namespace LogPendingFile

/*
 * Converts between the forms the program's data takes: texts, paths, times, result codes and their
 * messages, colours, hex, character sets and the corners of a direction pad. The message functions
 * read integers at fixed offsets of a command record, and ResultMessage picks among them by the
 * record's code. The Map functions reduce adapter and stream codes to the small set of values that
 * the message functions word. Several functions that fill reference parameters leave them as they
 * were on input they do not know, so callers set a default first.
 */
#include "utility.h"

#include "initlanguage.h"

#include "debugout.h"
#include "textconvert.h"
#include "diskspace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Fields of the command record these helpers read.
const int kCodeOffset = 0;
// Capture and playback-start results are read here, open-video and stream-lost results at
// kValueOffset. The same number means different things in each: -7 is a device not found for
// open-video, but a removed device for capture.
const int kResultOffset = 12;
const int kValueOffset = 20;

// memcpy reads the integer whatever the record's alignment. The record must not be null and must
// reach four bytes past the offset.
qint32 recordInt(const MdlMessage *record, int offset)
{
    qint32 v = 0;
    std::memcpy(&v, reinterpret_cast<const char *>(record) + offset, sizeof(v));
    return v;
}

QString tr(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

// The first value is the text before the first ':'; each next value the rest
// before its first ':'; once the rest has no ':', it fills every later value.
QVector<int> splitValues(const QString &text, int count)
{
    QVector<int> values(count, 0);
    QString rest = text;
    for (int i = 0; i < count; ++i) {
        const int colon = rest.indexOf(QLatin1Char(':'));
        // "10:20" with a count of 4 gives 10, 20, 20, 20: the first pass takes 10, the second
        // finds no colon in "20" and fills the rest. Text that is no number counts as 0.
        if (colon < 0) {
            const int v = rest.toInt();
            for (int j = i; j < count; ++j)
                values[j] = v;
            break;
        }
        values[i] = rest.left(colon).toInt();
        rest = rest.mid(colon + 1);
    }
    return values;
}

// The search starts at index 1, so a colon in first place does not make a list by itself: "5:6" is
// one, ":5" is not.
bool hasValueList(const QString &text)
{
    return !text.isEmpty() && text.indexOf(QLatin1Char(':'), 1) > 0;
}

} // namespace

// Splits at the first colon only: "a:b:c" gives "a" and "b:c". With no colon, or nothing before
// it, the result is -1 and both outputs keep their old values.
int SplitAtColon(const QString &text, QString &left, QString &right)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (text.isEmpty() || colon <= 0)
        return -1;
    left = text.left(colon);
    right = text.mid(colon + 1);
    return 0;
}

// A text without a value list leaves all four outputs as they were, so they can hold defaults
// beforehand.
void ParseFourValues(const QString &text, int &a, int &b, int &c, int &d)
{
    if (!hasValueList(text))
        return;
    const QVector<int> v = splitValues(text, 4);
    a = v[0];
    b = v[1];
    c = v[2];
    d = v[3];
}

// Returns the number of characters copied, without the terminator. A longer text is cut to fit:
// "abcdef" into 4 bytes leaves "abc" and returns 3.
int CopyAscii(const QString &text, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() > size - 1) {
        std::memcpy(buffer, bytes.constData(), size_t(size - 1));
        buffer[size - 1] = '\0';
        return size - 1;
    }
    // The one byte more is the zero that QByteArray keeps after its data.
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()) + 1);
    return bytes.size();
}

void SplitFilePath(const QString &path, QString &folder, QString &fileName)
{
    // Without a slash this is -1, so the folder comes out empty and the file name is the whole
    // path. Otherwise the folder keeps its slash: "/a/b.txt" gives "/a/" and "b.txt".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    folder = path.left(slash + 1);
    fileName = path.mid(slash + 1);
}

QString MakeRelativePath(const QString &absolutePath)
{
    // absolutePath() resolves the "..", giving the plain text that is cut from the path. With the
    // program in /opt/app/bin, /opt/app/skin/x.ini becomes ../skin/x.ini.
    const QString parent = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
    QString path = absolutePath;
    path.remove(parent, Qt::CaseSensitive);
    return QStringLiteral("..") + path;
}

QString DriveLetterOf(const QString &path)
{
    // A path of this system is on the file system mounted at its drive,
    // whatever colons its names hold; a stored Windows path keeps its letter.
    const int colon = path.indexOf(QLatin1Char(':'));
    if (colon < 0 || path.startsWith(QLatin1Char('/')))
        return platform::MountPointOf(path);
    return path.left(colon).toLower();
}

bool GetDiskSpace(unsigned int &out, const char *utf8Path, int unit)
{
    out = 0;
    if (!utf8Path || !*utf8Path)
        return false;
    const platform::DiskSpace space = platform::QueryDiskSpace(QString::fromUtf8(utf8Path));
    if (!space.ok)
        return false;
    if (unit == 0)
        out = unsigned(space.totalBytes >> 30);
    else if (unit == 1)
        out = unsigned(space.freeBytes >> 20);
    return true;
}

int CheckDiskSpace(const QString &path, unsigned int limitMiB)
{
    unsigned int freeMiB = 0;
    // The temporary UTF-8 bytes live until the whole call has ended, so the pointer stays valid
    // inside it.
    if (!GetDiskSpace(freeMiB, path.toUtf8().constData(), 1))
        return -1;
    // Free space equal to the limit is already too little: 100 MiB free against a limit of 100
    // gives -2.
    return freeMiB > limitMiB ? 0 : -2;
}

void TimeToFields(DateTimeFields &fields, qint64 seconds)
{
    // Only the low 32 bits count, read as unsigned. A time past 2038 that came through a signed
    // 32-bit integer and turned negative is thus put right: -1 is read as 4294967295.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(quint32(seconds)), Qt::LocalTime);
    fields.year = t.date().year();
    fields.month = t.date().month();
    fields.day = t.date().day();
    fields.hour = t.time().hour();
    fields.minute = t.time().minute();
    fields.second = t.time().second();
}

qint64 FieldsToTime(const DateTimeFields &f)
{
    const QDateTime t(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second), Qt::LocalTime);
    // Cut to 32 unsigned bits as in TimeToFields, so that the two agree on the range.
    return qint64(quint32(t.toSecsSinceEpoch()));
}

QString OpenVideoResultMessage(const MdlMessage *record)
{
    switch (recordInt(record, kValueOffset)) {
    case 0: return tr("Tip.Success!");
    case -3: return tr("Tip.The device is not online!");
    case -5: return tr("Tip.Network time out");
    case -7: return tr("Tip.Can't find the device!");
    case -11: return tr("Tip.Error Happens When Open Channel");
    case -12: return tr("Tip.Connect Camera Failed!");
    case -13: return tr("Tip.The digi channel has not connected!");
    case -14: return tr("Tip.Camera Is Opened");
    case OpenResultBusy: return tr("Tip.The device refused the stream as busy");
    default: return tr("Tip.Unknown error!");
    }
}

QString OpenVideoRetryMessage(const MdlMessage *record, int retryMs)
{
    // Rounded up, so that a short wait is not shown as 0 seconds: 1 and 1000 ms give 1, 1001 ms
    // gives 2. A negative wait counts as 0.
    const QString seconds = QString::number((qMax(retryMs, 0) + 999) / 1000);
    switch (recordInt(record, kValueOffset)) {
    case OpenResultBusy: return tr("Tip.The device refused the stream as busy. Tried again in").arg(seconds);
    case -5: return tr("Tip.The device does not answer. Tried again in").arg(seconds);
    // Both arguments go in at one pass, the reason as %1 and the seconds as %2, so a placeholder
    // inside the reason would not be filled by the seconds. The keys hold no placeholders; the
    // translated texts must bring them.
    default: return tr("Tip.Open failed. Tried again in").arg(OpenVideoResultMessage(record), seconds);
    }
}

QString StreamLostMessage(const MdlMessage *record)
{
    // -1 is the value MapStreamEventCode gives for events 1 to 6.
    return recordInt(record, kValueOffset) == -1 ? tr("Tip.Rtsp error!") : tr("Tip.Unknown error!");
}

QString PlaybackErrorMessage(const MdlMessage *)
{
    return tr("Tip.Playback or download error!");
}

QString CaptureResultMessage(const MdlMessage *record)
{
    switch (recordInt(record, kResultOffset)) {
    case -2: return tr("Tip.Capture error:Disk full!");
    case -6: return tr("Tip.Capture error:Login device failed!");
    case -7: return tr("Tip.Capture error:The device is removed!");
    case -8: return tr("Tip.Capture error:No power!");
    default: return tr("Tip.Capture error:Unknown error!");
    }
}

QString PlaybackStartResultMessage(const MdlMessage *record)
{
    switch (recordInt(record, kResultOffset)) {
    case -7: return tr("Tip.The device is removed!");
    case -8: return tr("Tip.No power!");
    case -9: return tr("Tip.Open file failed!");
    case -10: return tr("Tip.The channel is opened!");
    default: return tr("Tip.Unknown error!");
    }
}

QString ResultMessage(const MdlMessage *record)
{
    // The null check is made here; apart from PlaybackErrorMessage, the functions called below
    // read the record without one. A null string also stands for a code that has no message.
    if (!record)
        return QString();
    switch (recordInt(record, kCodeOffset)) {
    case 3: return OpenVideoResultMessage(record);
    case 6: return StreamLostMessage(record);
    case 7: return PlaybackErrorMessage(record);
    case 14: return CaptureResultMessage(record);
    case 403: return PlaybackStartResultMessage(record);
    default: return QString();
    }
}

// The position is the command's code, and BackupCommandCode compares the whole text, newline
// included. Changing the order or the spelling changes what both functions give and accept.
static const char *const kBackupCommands[] = {
    "qprocess::start\n", "qprocess::pause\n", "qprocess::resum\n", "qprocess::quite\n", "qprocess::restart\n",
};

void BackupCommandText(int code, QString &text)
{
    if (code >= 0 && code < 5)
        text = QString::fromLatin1(kBackupCommands[code]);
}

// A text that matches no command, such as one without its newline, leaves code unchanged.
void BackupCommandCode(const QString &text, int &code)
{
    for (int i = 0; i < 5; ++i) {
        if (text == QLatin1String(kBackupCommands[i])) {
            code = i;
            return;
        }
    }
}

// With alarm set, types 0 to 3 have a reason; without it only 0 and 1 do. Any other type leaves
// reason as it was. Types 2 and 3 map to 16 and 15, not in rising order.
void AlarmTypeToPlayReason(int alarmType, int &reason, bool alarm)
{
    if (alarm) {
        switch (alarmType) {
        case 0: reason = 11; break;
        case 1: reason = 12; break;
        case 2: reason = 16; break;
        case 3: reason = 15; break;
        default: break;
        }
    } else {
        if (alarmType == 0)
            reason = 1;
        else if (alarmType == 1)
            reason = 2;
    }
}

// Undoes both halves of AlarmTypeToPlayReason. Reasons 1 and 11 both give type 0, so whether the
// alarm flag was set is lost.
void PlayReasonToAlarmType(int reason, int &alarmType)
{
    switch (reason) {
    case 1: case 11: alarmType = 0; break;
    case 2: case 12: alarmType = 1; break;
    case 16: alarmType = 2; break;
    case 15: alarmType = 3; break;
    default: break;
    }
}

void MapRealPlayError(int adapterResult, int &code)
{
    // The Rowan adapter passes Wirecore's own error numbers through (small positive ones); the other makes' adapters
    // give -10009 for any refusal, which tells no reason.
    enum { WirecoreConnect = 3, WirecoreTimeout = 5, WirecoreDisconnected = 11, WirecoreBusy = 13 };
    // The codes set here are those OpenVideoResultMessage words: -11200 becomes -11, the failed
    // channel opening, and the connection errors share -5, the time-out. -1 has no case there and
    // reads as an unknown error.
    switch (adapterResult) {
    case 0: code = 0; break;
    case -11200: code = -11; break;
    case -11202: code = -12; break;
    case -11204: code = -13; break;
    case -10005: code = -5; break;
    case WirecoreConnect:
    case WirecoreTimeout:
    case WirecoreDisconnected: code = -5; break;
    case WirecoreBusy: code = OpenResultBusy; break;
    default: code = -1; break;
    }
}

void MapStreamEventCode(int eventCode, int &code)
{
    code = (eventCode >= 1 && eventCode <= 6) ? -1 : -2;
}

QColor ColorFromText(const QString &text)
{
    // A text without a value list gives this dark grey.
    if (!hasValueList(text))
        return QColor(10, 10, 10);
    const QVector<int> v = splitValues(text, 3);
    // The mask keeps each part within QColor's 0 to 255: 300 becomes 44. A short list repeats its
    // last value, so "20:40" gives 20, 40, 40.
    return QColor(v[0] & 0xFF, v[1] & 0xFF, v[2] & 0xFF);
}

QString ColorStyleText(const QString &text)
{
    const QColor c = ColorFromText(text);
    return QStringLiteral("rgb(%1,%2,%3);").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Writes exactly 2 * count characters and no terminator; a caller that needs a C string adds it,
// as EncryptText does.
bool HexEncode(const unsigned char *bytes, char *out, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return true;
}

// Lower-case digits are refused: only the form HexEncode writes is read back.
static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool HexDecode(const char *hex, unsigned char *out, int outSize)
{
    if (!hex || !out)
        return false;
    const size_t len = std::strlen(hex);
    if (len % 2 != 0 || len / 2 > size_t(outSize < 0 ? 0 : outSize))
        return false;
    // Every digit is checked before the first byte is written, so a refused text leaves the output
    // untouched.
    for (size_t i = 0; i < len; ++i)
        if (hexValue(hex[i]) < 0)
            return false;
    // The first digit is the high half: "4F" gives 4 * 16 + 15 = 79.
    for (size_t i = 0; i < len / 2; ++i)
        out[i] = (unsigned char)((hexValue(hex[2 * i]) << 4) | hexValue(hex[2 * i + 1]));
    return true;
}

// The character-level conversions are the adapters' own (one implementation
// for the program and every adapter); these keep the program's signatures.
int Utf8DecodeChar(ushort *unit, const unsigned char *bytes)
{
    if (!unit || !bytes)
        return -1;
    // The swapped arguments and the cast select the adapters' overload; with this function's own
    // argument types the call would come back here.
    return ::Utf8DecodeChar(reinterpret_cast<const char *>(bytes), unit);
}

int Utf8EncodeChar(unsigned char *out, ushort unit)
{
    if (!out)
        return -1;
    return ::Utf8EncodeChar(unit, reinterpret_cast<char *>(out));
}

int AnsiCharToWide(const char bytes[2], ushort *unit)
{
    // EILSEQ is a positive number, so callers must compare the result with 1 rather than test it
    // for non-zero.
    return ::AnsiCharToWide(uchar(bytes[0]), uchar(bytes[1]), unit) == 1 ? 1 : EILSEQ;
}

QString AnsiToUtf8(const char *ansi)
{
    if (!ansi)
        return QString();
    // Two bytes of room for each byte read, so a two-byte character has four for its UTF-8 form.
    // The zero fill keeps the buffer terminated if nothing is written.
    QByteArray utf8(int(std::strlen(ansi)) * 2 + 2, '\0');
    ::AnsiToUtf8(ansi, utf8.data(), utf8.size());
    return QString::fromUtf8(utf8.constData());
}

int DebugPrint(const char *format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    OutputDebugText(buffer);
    return 0;
}

void MakeOctagon(int a, QPoint points[8])
{
    // The slanted corners lie on the circle of radius a, since b * b + f * f = a * a. For a = 30,
    // b is 20 and f is 22.36, cut to 22, so points[2] is (20, -22).
    const double b = a / 1.5;
    const double f = std::sqrt(double(a) * a - b * b);
    const int B = int(b);
    const int F = int(f);
    // Corners run clockwise on screen, where y grows downwards, from the upper left one. The
    // sector functions rely on this order.
    points[0] = QPoint(-B, -F);
    points[1] = QPoint(0, -a);
    points[2] = QPoint(B, -F);
    points[3] = QPoint(a, 0);
    points[4] = QPoint(B, F);
    points[5] = QPoint(0, a);
    points[6] = QPoint(-B, F);
    points[7] = QPoint(-a, 0);
}

static QVector<QPoint> sector(int a, const QPoint points[8], int first)
{
    // The corners are centred on the origin; the shift moves them into the square from (0, 0) to
    // (2a, 2a), with its centre at (a, a).
    const QPoint shift(a, a);
    // The centre and three corners in a row form one sector. The modulo closes the ring for the
    // left one, which takes corners 6, 7 and 0.
    return QVector<QPoint>() << QPoint(a, a) << points[first % 8] + shift << points[(first + 1) % 8] + shift
                             << points[(first + 2) % 8] + shift;
}

// Each sector starts two corners after the one before it, so neighbours share a slanted corner and
// the four cover the octagon without a gap.
QVector<QPoint> OctagonSectorTop(int a, const QPoint points[8]) { return sector(a, points, 0); }
QVector<QPoint> OctagonSectorRight(int a, const QPoint points[8]) { return sector(a, points, 2); }
QVector<QPoint> OctagonSectorBottom(int a, const QPoint points[8]) { return sector(a, points, 4); }
QVector<QPoint> OctagonSectorLeft(int a, const QPoint points[8]) { return sector(a, points, 6); }

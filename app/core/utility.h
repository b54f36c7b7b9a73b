#ifndef UTILITY_H
#define UTILITY_H

// Small stateless helpers shared by the whole program. Safe on any thread.

#include <QColor>
#include <QPoint>
#include <QString>
#include <QVector>
#include <QtGlobal>

struct MdlMessage;

// Local date and time as six fields: year, month 1-12, day, hour, minute, second.
struct DateTimeFields
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Texts, paths and drives
int SplitAtColon(const QString &text, QString &left, QString &right);
void ParseFourValues(const QString &text, int &a, int &b, int &c, int &d);
int CopyAscii(const QString &text, char *buffer, int size);
void SplitFilePath(const QString &path, QString &folder, QString &fileName);
QString MakeRelativePath(const QString &absolutePath);
// "d" for "D:\\x"; for a path of this system (no ":", or starting with "/")
// the mount point of the file system holding it, "" for a relative path.
QString DriveLetterOf(const QString &path);
// unit 0: total size in whole GiB; unit 1: free space in whole MiB.
bool GetDiskSpace(unsigned int &out, const char *utf8Path, int unit);
// 0 enough room (free MiB above the limit), -2 too little, -1 unreadable.
int CheckDiskSpace(const QString &path, unsigned int limitMiB);

// Times (seconds since 1970)
void TimeToFields(DateTimeFields &fields, qint64 seconds);
qint64 FieldsToTime(const DateTimeFields &fields);

// Command results to the user's message
QString ResultMessage(const MdlMessage *record);
QString OpenVideoResultMessage(const MdlMessage *record);
// An open-video result (code 3) whose pane waits to open again after retryMs: the reason and when it is tried again.
QString OpenVideoRetryMessage(const MdlMessage *record, int retryMs);
QString StreamLostMessage(const MdlMessage *record);
QString PlaybackErrorMessage(const MdlMessage *record);
QString CaptureResultMessage(const MdlMessage *record);
QString PlaybackStartResultMessage(const MdlMessage *record);

// Codes and reasons
void BackupCommandText(int code, QString &text);
void BackupCommandCode(const QString &text, int &code);
void AlarmTypeToPlayReason(int alarmType, int &reason, bool alarm);
void PlayReasonToAlarmType(int reason, int &alarmType);
// The open-video result of a device that refused the stream as busy.
enum { OpenResultBusy = -15 };
void MapRealPlayError(int adapterResult, int &code);
void MapStreamEventCode(int eventCode, int &code);

// Colours of skin files: "r:g:b"
QColor ColorFromText(const QString &text);
QString ColorStyleText(const QString &text);

// Encodings
bool HexEncode(const unsigned char *bytes, char *out, int count);
// Decodes at most outSize bytes; a longer text is refused.
bool HexDecode(const char *hex, unsigned char *out, int outSize);
// Writes whole characters only, bounded by outSize, and terminates the text.
// (Defined with the adapters' text helpers in SDK/common.)
void Utf8ToAnsi(const char *utf8, char *out, int outSize);
QString AnsiToUtf8(const char *ansi);
int Utf8DecodeChar(ushort *unit, const unsigned char *bytes);
int Utf8EncodeChar(unsigned char *out, ushort unit);
int AnsiCharToWide(const char bytes[2], ushort *unit);
int WideCharToAnsi(ushort unit, char out[2]); // defined in SDK/common

// Diagnostics: at most 255 characters reach the debug output.
int DebugPrint(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

// Round direction pad
void MakeOctagon(int a, QPoint points[8]);
QVector<QPoint> OctagonSectorTop(int a, const QPoint points[8]);
QVector<QPoint> OctagonSectorRight(int a, const QPoint points[8]);
QVector<QPoint> OctagonSectorBottom(int a, const QPoint points[8]);
QVector<QPoint> OctagonSectorLeft(int a, const QPoint points[8]);

#endif

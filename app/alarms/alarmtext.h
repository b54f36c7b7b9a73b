#ifndef ALARMTEXT_H
#define ALARMTEXT_H

#include <QByteArray>
#include <QString>

struct DEVICE_INFO;

// Texts shared by the alarm list, its log search and the notice bar.
namespace AlarmText
{
// The text key of an alarm type 0-7 ("Alarm.Motion", ...); empty otherwise.
QString TypeKey(int alarmType);
// The active language's text of TypeKey; empty for other types.
QString TypeText(int alarmType);
// The device's name, or its address when the name is empty.
QString DeviceName(const DEVICE_INFO *device);
// The name of the data store's device of that id; false when it holds none.
bool LookUpDeviceName(int deviceId, QString *name);
// Types whose events belong to a channel or alarm input (0-3).
inline bool HasChannel(int alarmType) { return alarmType >= 0 && alarmType <= 3; }
// Copies UTF-8 into a fixed field of `size` bytes, cut at a character
// boundary so that the field stays NUL-terminated and holds whole
// characters only. Returns the bytes copied (without the terminator).
int CopyUtf8(char *field, int size, const QByteArray &utf8);
} // namespace AlarmText

#endif

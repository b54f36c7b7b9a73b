/*
 * Turns alarm types and devices into display text and packs UTF-8 into fixed-size fields. An alarm
 * type becomes a key first and a translation second, so a type without a key gives an empty text
 * and is never sent to the translator.
 */
#include "alarmtext.h"

#include "alarmlinktext.h"

#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/deviceinfo.h"

#include <cstring>

namespace AlarmText
{

QString TypeKey(int alarmType)
{
    static const char *const keys[] = {"Alarm.AlarmSensor", "Alarm.Motion",   "Alarm.Shelter",     "Alarm.Lost",
                                       "Alarm.DiskFul",     "Alarm.DiskError", "Alarm.SoundDetect", "Alarm.Disconnect"};
    if (alarmType < 0 || alarmType > 7)
        return QString();
    return QLatin1String(keys[alarmType]);
}

QString TypeText(int alarmType)
{
    const QString key = TypeKey(alarmType);
    return key.isEmpty() ? QString() : CInitLanguage::Translate(key);
}

QString DeviceName(const DEVICE_INFO *device)
{
    const QString name = QString::fromUtf8(device->DevName, int(strnlen(device->DevName, sizeof device->DevName)));
    if (!name.isEmpty())
        return name;
    // strnlen bounds the read to the field, so a name or address that fills it without a
    // terminator is not read past its end.
    return QString::fromUtf8(device->Adress, int(strnlen(device->Adress, sizeof device->Adress)));
}

bool LookUpDeviceName(int deviceId, QString *name)
{
    bool exists = false;
    const QString text = AlarmLinkText::DeviceName(deviceId, &exists);
    if (name)
        *name = text;
    return exists;
}

int CopyUtf8(char *field, int size, const QByteArray &utf8)
{
    if (!field || size <= 0)
        return 0;
    // One byte is kept for the terminator. With size 4 and "abé" (4 bytes), n starts at 3, falls
    // on the second byte of "é", steps back to 2, and "ab" is copied.
    int n = qMin(utf8.size(), size - 1);
    if (n < utf8.size()) {
        // Step back over continuation bytes (10xxxxxx) to the lead byte of
        // the character that does not fit, and cut before it.
        while (n > 0 && (uchar(utf8[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(field, utf8.constData(), size_t(n));
    std::memset(field + n, 0, size_t(size - n));
    return n;
}

} // namespace AlarmText

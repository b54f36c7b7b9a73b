// Rows of the alarm log as the tests of the log write them.
#ifndef LOGROWS_H
#define LOGROWS_H

#include "core/appcontext.h"

inline AlarmPoolRecord Alarm(int device, int channel, int type, qint64 time)
{
    AlarmPoolRecord r{};
    r.deviceId = device;
    r.channel = quint8(channel);
    r.alarmType = quint8(type);
    r.time = time;
    return r;
}

#endif

#ifndef DEVICEALARMSTATE_H
#define DEVICEALARMSTATE_H

#include <cstdint>

// Alarm types of the adapters' alarm reports and of notification 2.
enum DeviceAlarmType : int {
    ALARM_TYPE_INPUT = 0,
    ALARM_TYPE_MOTION = 1,
    ALARM_TYPE_BLIND = 2,
    ALARM_TYPE_LOSS = 3,
    ALARM_TYPE_DISK_FULL = 4,
    ALARM_TYPE_DISK_ERROR = 5
};

enum : int {
    ALARM_FLAGS = 32,        // flags looked at per report and kept per type
    ALARM_DATA_BYTES = 256,  // bytes of a report kept in the queue
    ALARM_HOLD_SECONDS = 10,
    // The word of a started notification 2 that is 1 when the alarm was on before its device was lost and is told
    // again by the returning login: no new alarm.
    ALARM_CONTINUED_WORD = 3
};

// One adapter alarm report, copied out of the adapter's callback.
struct AlarmMessage
{
    int32_t deviceId;
    int32_t loginHandle;
    int32_t type;
    uint8_t data[ALARM_DATA_BYTES];
    int32_t length; // bytes the adapter passed (may exceed data)
};

// The current flag and the time it last went on (seconds since 1970).
struct AlarmFlagSet
{
    uint8_t flags[ALARM_FLAGS];
    uint32_t startTimes[ALARM_FLAGS];
};

// A device's alarm flags; all zero while nothing is in alarm.
struct DeviceAlarmState
{
    AlarmFlagSet input;
    AlarmFlagSet motion;
    AlarmFlagSet loss;
    AlarmFlagSet blind;
    AlarmFlagSet diskError;
    uint8_t diskFull;
    uint32_t diskFullStart;
    int32_t deviceId;
};

#endif

#ifndef TIMECONVERT_H
#define TIMECONVERT_H

// Seconds since 1970 (unsigned 32-bit) to and from the broken-down local
// times of the device SDKs, in the PC's local time zone.

// year, month (1-12), day, hour, minute, second
void SecondsToTime6(unsigned int nSeconds, int pTime[6]);
// year, month, day, 0, hour, minute, second, 0
void SecondsToTime8(unsigned int nSeconds, int pTime[8]);
unsigned int Time6ToSeconds(const int pTime[6]);
// Reads year, month, day, hour, minute, second; the two zero slots are ignored.
unsigned int Time8ToSeconds(const int pTime[8]);

#endif

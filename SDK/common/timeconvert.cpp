/*
 * Two array layouts share one pair of helpers: LocalTm splits seconds into local calendar fields,
 * and FromLocal joins them again. The public functions only move fields between the arrays and the
 * helpers, so the offsets of struct tm (years from 1900, months from 0) do not reach callers.
 * Times in the hour that repeats when summer time ends are ambiguous, so a round trip there may
 * differ by an hour.
 */
#include "timeconvert.h"

#include <ctime>

namespace {

struct tm LocalTm(unsigned int nSeconds)
{
    const time_t t = time_t(nSeconds);
    struct tm tmv = {};
    // localtime_r writes to the local struct, so threads do not share a static result as they
    // would with localtime.
    localtime_r(&t, &tmv);
    return tmv;
}

unsigned int FromLocal(int year, int month, int day, int hour, int minute, int second)
{
    struct tm tmv = {};
    tmv.tm_year = year - 1900;
    tmv.tm_mon = month - 1;
    tmv.tm_mday = day;
    tmv.tm_hour = hour;
    tmv.tm_min = minute;
    tmv.tm_sec = second;
    // -1 lets mktime work out from the time zone whether summer time applies; 0 would shift summer
    // dates by the change.
    tmv.tm_isdst = -1;
    const time_t t = mktime(&tmv);
    // A date mktime cannot represent comes back as 0, the same value as the start of 1970 in UTC.
    // March 2024 is passed in as tm_year 124 and tm_mon 2.
    return t == time_t(-1) ? 0u : static_cast<unsigned int>(t);
}

} // namespace

void SecondsToTime6(unsigned int nSeconds, int pTime[6])
{
    const struct tm tmv = LocalTm(nSeconds);
    pTime[0] = tmv.tm_year + 1900;
    pTime[1] = tmv.tm_mon + 1;
    pTime[2] = tmv.tm_mday;
    pTime[3] = tmv.tm_hour;
    pTime[4] = tmv.tm_min;
    pTime[5] = tmv.tm_sec;
}

void SecondsToTime8(unsigned int nSeconds, int pTime[8])
{
    const struct tm tmv = LocalTm(nSeconds);
    pTime[0] = tmv.tm_year + 1900;
    pTime[1] = tmv.tm_mon + 1;
    pTime[2] = tmv.tm_mday;
    // Slots 3 and 7 carry no time field, which moves the hour to index 4, where Time8ToSeconds
    // reads it.
    pTime[3] = 0;
    pTime[4] = tmv.tm_hour;
    pTime[5] = tmv.tm_min;
    pTime[6] = tmv.tm_sec;
    pTime[7] = 0;
}

unsigned int Time6ToSeconds(const int pTime[6])
{
    return FromLocal(pTime[0], pTime[1], pTime[2], pTime[3], pTime[4], pTime[5]);
}

unsigned int Time8ToSeconds(const int pTime[8])
{
    return FromLocal(pTime[0], pTime[1], pTime[2], pTime[4], pTime[5], pTime[6]);
}

#ifndef ALARMKINDSET_H
#define ALARMKINDSET_H

#include <cstdint>
#include <cstring>

// The settings of one alarm kind (a child of AlarmSet in alarmlink.xml).
// Only read from the file and written back.
struct AlarmKindSet
{
    int16_t Kind;
    int16_t Enable = 0;
    int16_t Sound = 0;
    char SoundPath[256];
    int16_t Capture = 0;

    explicit AlarmKindSet(int kind)
        : Kind(static_cast<int16_t>(kind))
    {
        std::memset(SoundPath, 0, sizeof(SoundPath));
    }
};

#endif

// Alarm records a Hikvision-style device sends to Larch: the first two bytes
// choose the command, the rest is the record, handed over in a buffer of
// exactly its length.
#include "fuzzseeds.h"
#include "sdkhikconnect.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int pick = data[0] & 3;
    const int command = pick == 0 ? int(HC_COMMAND_ALARM) : pick == 1 ? int(HC_COMMAND_ALARM_V30) : int(data[0]);
    const std::vector<uint8_t> record(data + 1, data + size);
    unsigned char flags[KOVO_ALARM_CHANNELS];
    const int type = ParseAlarmRecord(command, record.empty() ? nullptr : record.data(),
                                      static_cast<uint32_t>(record.size()), flags);
    return type >= 0 && type <= 3 ? 0 : 1;
}

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    HcAlarmRecord input = {};
    input.type = 0;
    input.channels[2] = 1;
    seeds.push_back(std::string(1, '\0') + std::string(reinterpret_cast<char *>(&input), sizeof input));
    HcAlarmRecordV30 motion = {};
    motion.type = 3;
    motion.channels[31] = 1;
    seeds.push_back(std::string(1, '\1') + std::string(reinterpret_cast<char *>(&motion), sizeof motion));
    seeds.push_back(std::string(1, '\1') + std::string(reinterpret_cast<char *>(&motion), 170));
    return seeds;
}

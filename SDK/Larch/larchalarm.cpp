// Alarm messages of the Larch adapter: the SDK's alarm records to the
// interface's alarm type and 32 channel flags, matched to a login by the
// sender's address.
#include "sdkhikconnect.h"

#include <cstring>

// Clears the flags before any check, so the caller gets defined flags even for a foreign command
// or a null record. Both of those give type 0, as does a record too short to hold its type field.
int ParseAlarmRecord(int command, const uint8_t *record, uint32_t length, unsigned char flags[KOVO_ALARM_CHANNELS])
{
    std::memset(flags, 0, KOVO_ALARM_CHANNELS);
    if (command != HC_COMMAND_ALARM && command != HC_COMMAND_ALARM_V30)
        return 0;
    if (!record)
        return 0;
    // Only what the record's length holds is read.
    if (command == HC_COMMAND_ALARM) {
        for (int i = 0; i < 16; ++i) {
            const uint32_t at = offsetof(HcAlarmRecord, channels) + 4u * uint32_t(i);
            // A value counts only when all four of its bytes lie within length; the flags after it
            // stay 0.
            if (at + 4 > length)
                break;
            uint32_t value;
            std::memcpy(&value, record + at, 4);
            // A value too large for a byte becomes 0 instead of being cut: 257 gives 0, not 1.
            flags[i] = value > 255 ? 0 : static_cast<unsigned char>(value);
        }
    } else {
        for (int i = 0; i < 32; ++i) {
            const uint32_t at = offsetof(HcAlarmRecordV30, channels) + uint32_t(i);
            if (at >= length)
                break;
            flags[i] = record[at];
        }
    }
    if (length < 4)
        return 0;
    int32_t type;
    std::memcpy(&type, record, 4);
    switch (type) {
    case 2: return 3;   // video loss
    case 3: return 1;   // motion
    case 6: return 2;   // blind
    default: return 0;  // alarm input and the rest
    }
}

int SDKHIKConnect::OnAlarmMessage(int command, char *sender, char *record, uint32_t length, void *user)
{
    if (user)
        static_cast<SDKHIKConnect *>(user)->HandleAlarm(command, sender, reinterpret_cast<const uint8_t *>(record),
                                                        length);
    return 1;
}

// Type 0 is delivered like the others; only an unknown sender or a login without an adapter handle
// drops the message.
void SDKHIKConnect::HandleAlarm(int command, const char *sender, const uint8_t *record, uint32_t length)
{
    unsigned char flags[KOVO_ALARM_CHANNELS];
    const int type = ParseAlarmRecord(command, record, length, flags);
    if (!sender)
        return;
    int sdkLogin = -1;
    {
        // The lock covers the search alone, so the program's callback runs without it. The first
        // login with the sender's address gets the alarm.
        std::lock_guard<std::mutex> lock(m_loginLock);
        for (const auto &entry : m_logins) {
            if (std::strncmp(entry.second.address, sender, sizeof entry.second.address) == 0) {
                sdkLogin = entry.first;
                break;
            }
        }
    }
    if (sdkLogin == -1)
        return;
    const int login = m_pool.ToAdapterHandle(sdkLogin, CHandlePool::KindLogin);
    if (login == -1)
        return;
    m_callbacks.DeliverAlarm(login, type, flags, KOVO_ALARM_CHANNELS);
}

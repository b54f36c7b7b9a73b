/*
 * Turns a channel index into display text; the device form only fetches the name table and leaves
 * the choice to the table form.
 */
#include "channelnaming.h"

#include "core/initlanguage.h"
#include "datamanager.h"
#include "kovorecords.h"

#include <cstring>

namespace ChannelNaming {

QString Text(const ChannelNameBlock *names, int channel)
{
    if (names && channel >= 0 && channel < KOVO_NAME_CHANNELS) {
        const char *name = names->entries[channel].szName;
        // The length is bounded by the field, since a name that fills it may have no terminating
        // NUL.
        const QString stored = QString::fromUtf8(name, int(strnlen(name, sizeof names->entries[channel].szName)));
        if (!stored.isEmpty())
            return stored;
    }
    return CInitLanguage::Translate(QStringLiteral("Playback.Channel")) + QString::number(channel + 1);
}

QString Text(int deviceId, int channel)
{
    ChannelNameBlock names;
    const bool known = CDataManager::GetInstance()->GetChannelNames(deviceId, &names) == 0;
    // The block is not initialised above, so it is passed on only when the lookup returned 0.
    return Text(known ? &names : nullptr, channel);
}

} // namespace ChannelNaming

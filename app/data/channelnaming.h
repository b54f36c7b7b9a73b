// How a device's video channel is called wherever the live view shows it (the device tree's channel items, the
// panes' captions, the record searches' channel lists): the name the device gave it when it has one, else the
// translated "Playback.Channel" followed directly by its number counted from 1 ("Channel33").
#ifndef CHANNELNAMING_H
#define CHANNELNAMING_H

#include <QString>

struct ChannelNameBlock;

namespace ChannelNaming {

// names: the device's channel-name table, null when it has none. Only its first KOVO_NAME_CHANNELS entries
// exist; later channels, and a channel whose entry is empty, are numbered.
QString Text(const ChannelNameBlock *names, int channel);
// The same with the table the data store holds for the device.
QString Text(int deviceId, int channel);

} // namespace ChannelNaming

#endif

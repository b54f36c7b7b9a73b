#ifndef SHOWNPANES_H
#define SHOWNPANES_H

#include <vector>

// The devices the live panes are meant to play: a pane with a live channel, playing or waiting for the reconnect
// timer (its device not logged in, its open failed, its stream lost), in the pane records of the application
// context, each device once, at most the 64 live panes'. Read under the context's pane lock, taken only when it is
// free: false (ids untouched) when the lock is busy or there is no context, and the caller keeps what it read last.
// Holds no other lock, so any thread may call it.
bool ReadShownDevices(std::vector<int> *ids);

#endif

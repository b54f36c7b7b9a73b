#ifndef SEARCHTREE_H
#define SEARCHTREE_H

#include <QString>

class QTreeWidgetItem;
struct DEVICE_INFO;
struct GroupEntry;

// The device trees of the record search panels: role 33 the id (group id, device id or 0-based channel), role 34
// a channel's device id, role 35 the kind (0 group, 1 device, 2 channel).
namespace SearchTree {

enum { RoleId = 33, RoleDevice = 34, RoleKind = 35 };
enum { KindGroup = 0, KindDevice = 1, KindChannel = 2 };

// Name, id, kind and icon of a new group item.
void DressGroupItem(QTreeWidgetItem *item, const GroupEntry &group);
// What the playback window's lists call a device: its name, its address when the name is empty.
QString DeviceText(const DEVICE_INFO &device);

} // namespace SearchTree

#endif

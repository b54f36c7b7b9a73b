#ifndef SEARCHTREEINDEX_H
#define SEARCHTREEINDEX_H

#include <QHash>
#include <QPair>

class QTreeWidgetItem;

// The group and device items of one record search tree by id (roles as in SearchTree), so that a tree of many
// devices in one group is built and kept with one lookup per device rather than a walk over every item before it.
// A device item is filed under its group's id: the same device under another group is another item. The owner
// files each item it makes and has the index forget an item, with everything below it, before it deletes it.
class SearchTreeIndex
{
public:
    QTreeWidgetItem *Group(int groupId) const { return m_groups.value(groupId); }
    // The device item of deviceId directly below groupItem; null when none (or groupItem is null).
    QTreeWidgetItem *Device(const QTreeWidgetItem *groupItem, int deviceId) const;

    void AddGroup(int groupId, QTreeWidgetItem *item) { m_groups.insert(groupId, item); }
    void AddDevice(int groupId, int deviceId, QTreeWidgetItem *item);
    // Drops item and the items below it.
    void Forget(QTreeWidgetItem *item);
    void Clear();

private:
    QHash<int, QTreeWidgetItem *> m_groups;
    QHash<QPair<int, int>, QTreeWidgetItem *> m_devices; // (group id, device id)
};

#endif

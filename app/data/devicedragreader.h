#ifndef DEVICEDRAGREADER_H
#define DEVICEDRAGREADER_H

#include <QVector>

class QMimeData;

// One dragged row of a device tree, as far as it could be read.
struct DeviceDragRow
{
    // The row's role-33 value names a record that a device model holds; the
    // fields below are copied from it and are zero otherwise.
    bool known = false;
    int kind = 0;        // TreeItemInfo::Kind
    int deviceId = 0;
    int channel = 0;
    int channelKind = 0;
};

// Reads the item-model drag data of the device trees
// ("application/x-qabstractitemmodeldatalist": row, column and a map of
// roles to values per dragged row). Role 33 is only looked up among the
// records the device models hold (CDeviceTreeModel::FindNode), so data from
// another program or a stale drag gives rows that are not known instead of
// addresses. GUI thread.
class CDeviceDragReader
{
public:
    static const char *MimeType();
    // Whether the data carries the list at all.
    static bool HasRows(const QMimeData *data);
    // The rows in drag order. False when the list is absent or does not
    // decode whole; the rows read before the damage are still given.
    static bool Read(const QMimeData *data, QVector<DeviceDragRow> *rows);
};

#endif

#include "searchtree.h"

#include "core/appcontext.h"
#include "data/deviceinfo.h"

#include <QTreeWidgetItem>

#include <cstring>

namespace SearchTree {

namespace {
QString FieldText(const char *field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}
} // namespace

QTreeWidgetItem *FindGroupItem(QTreeWidgetItem *from, int groupId)
{
    if (!from || from->data(0, RoleKind).toInt() != KindGroup)
        return nullptr;
    if (from->data(0, RoleId).toInt() == groupId)
        return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QTreeWidgetItem *found = FindGroupItem(from->child(i), groupId))
            return found;
    return nullptr;
}

QTreeWidgetItem *FindDeviceItem(QTreeWidgetItem *groupItem, int deviceId)
{
    for (int i = 0; groupItem && i < groupItem->childCount(); ++i) {
        QTreeWidgetItem *child = groupItem->child(i);
        if (child->data(0, RoleKind).toInt() == KindDevice && child->data(0, RoleId).toInt() == deviceId)
            return child;
    }
    return nullptr;
}

void DressGroupItem(QTreeWidgetItem *item, const GroupEntry &group)
{
    item->setText(0, FieldText(group.Name, sizeof group.Name));
    item->setData(0, RoleKind, KindGroup);
    item->setData(0, RoleId, group.ID);
    item->setIcon(0, CAppContext::GetInstance()->Icon(0, 0));
}

QString DeviceText(const DEVICE_INFO &device)
{
    const QString name = FieldText(device.DevName, sizeof device.DevName);
    return name.isEmpty() ? FieldText(device.Adress, sizeof device.Adress) : name;
}

} // namespace SearchTree

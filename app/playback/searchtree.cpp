/*
 * Turns the fixed-size text fields of group and device records into tree item data and display
 * names.
 */
#include "searchtree.h"

#include "core/appcontext.h"
#include "data/deviceinfo.h"

#include <QTreeWidgetItem>

#include <cstring>

namespace SearchTree {

namespace {
// strnlen stops at the field's end, so a field filled to its last byte needs no terminating zero.
QString FieldText(const char *field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}
} // namespace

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

/*
 * Extends the shared device tree with tick boxes and serial numbers. The decorate overrides number
 * and untick an item and, where it has node info, point that info back at the item. GetInstance
 * makes the single shared tree on first use, and the static helpers walk or tick a subtree.
 */
#include "userdevicemodel.h"

#include "data/datamanager.h"

#include <cstring>

CUserDeviceModel *CUserDeviceModel::s_instance = nullptr;
// Starts at 1, so that 0 stays free as SerialOf's answer for a null or unnumbered item.
qlonglong CUserDeviceModel::s_nextSerial = 1;

CUserDeviceModel *CUserDeviceModel::GetInstance()
{
    if (!s_instance)
        s_instance = new CUserDeviceModel;
    return s_instance;
}

void CUserDeviceModel::ReleaseInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

CUserDeviceModel::CUserDeviceModel(QObject *parent)
    : CDeviceTreeModel(parent)
{
    // Built here because virtual calls made while the base class is being constructed would not
    // reach this class's overrides.
    BuildTree();
}

CUserDeviceModel::~CUserDeviceModel()
{
    // Covers an instance destroyed by other means than ReleaseInstance: GetInstance then makes a
    // new tree instead of returning a dangling pointer.
    if (s_instance == this)
        s_instance = nullptr;
}

Qt::ItemFlags CUserDeviceModel::DeviceFlags() const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

qlonglong CUserDeviceModel::SerialOf(const QStandardItem *item)
{
    return item ? item->data(NodeSerialRole).toLongLong() : 0;
}

int CUserDeviceModel::FindPrunableAncestor(QStandardItem *item, QStandardItem **out) const
{
    QStandardItem *found = FindEmptyAncestor(item);
    if (!found)
        return -1;
    if (out)
        *out = found;
    return 0;
}

void CUserDeviceModel::Number(QStandardItem *item)
{
    item->setData(s_nextSerial++, NodeSerialRole);
}

void CUserDeviceModel::DecorateGroupItem(QStandardItem *item)
{
    Number(item);
    item->setFlags(DeviceFlags());
    item->setCheckState(Qt::Unchecked);
    if (TreeItemInfo *info = TreeItemInfoOf(item))
        info->item = item;
}

void CUserDeviceModel::DecorateDeviceItem(QStandardItem *item, const DEVICE_INFO &device)
{
    Number(item);
    item->setCheckState(Qt::Unchecked);
    if (TreeItemInfo *info = TreeItemInfoOf(item)) {
        // The length is bounded because the field may be full and lack a terminator; the byte
        // array supplies one for SetText.
        const QByteArray address(device.Adress, int(strnlen(device.Adress, sizeof device.Adress)));
        DEVICE_INFO::SetText(info->address, sizeof info->address, address.constData());
        info->port = device.Port;
        info->item = item;
    }
}

void CUserDeviceModel::UncheckAll()
{
    SetCheckRecursive(RootItem(), false);
}

QStandardItem *CUserDeviceModel::ChildAt(QStandardItem *item, int row)
{
    if (!item || row < 0 || row >= item->rowCount())
        return nullptr;
    return item->child(row, 0);
}

void CUserDeviceModel::SetCheckRecursive(QStandardItem *item, bool checked)
{
    if (!item)
        return;
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    for (int row = 0; row < item->rowCount(); ++row)
        SetCheckRecursive(item->child(row, 0), checked);
}

/*
 * Supplies what the one shared device tree adds to its base class: kind letters, item flags and a
 * child for each channel. The channel names of a device are read as one block, and the children's
 * texts are made from it.
 */
#include "mydevicelistmodel.h"

#include "core/initlanguage.h"
#include "datamanager.h"

#include <cstring>

CMyDeviceListModel *CMyDeviceListModel::s_instance = nullptr;

CMyDeviceListModel *CMyDeviceListModel::GetInstance()
{
    if (!s_instance)
        s_instance = new CMyDeviceListModel;
    return s_instance;
}

void CMyDeviceListModel::ReleaseInstance()
{
    // Clearing the pointer lets a later GetInstance() build a new tree; pointers handed out before
    // the release are no longer valid.
    delete s_instance;
    s_instance = nullptr;
}

CMyDeviceListModel::CMyDeviceListModel()
    : CDeviceTreeModel(nullptr)
{
    // Called here and not in the base constructor, where a virtual call would not yet reach this
    // class's overrides.
    BuildTree();
    ConnectChannelNameSignals();
}

Qt::ItemFlags CMyDeviceListModel::DeviceFlags() const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

void CMyDeviceListModel::DecorateGroupItem(QStandardItem *item)
{
    item->setData(QStringLiteral("R"), TreeItemKindRole);
}

void CMyDeviceListModel::DecorateDeviceItem(QStandardItem *item, const DEVICE_INFO &device)
{
    item->setData(device.DevType == 4 ? QStringLiteral("D") : QStringLiteral("E"), TreeItemKindRole);
}

void CMyDeviceListModel::AddChannelItems(QStandardItem *deviceItem, const DEVICE_INFO &device)
{
    if (device.TotalChannel <= 0)
        return;
    ChannelNameBlock names;
    // The outcome is passed on with the block, so that ChannelText can tell names that were read
    // from names that were not.
    const bool read = CDataManager::GetInstance()->GetChannelNames(int(device.ID), &names) == 0;
    QList<QStandardItem *> children;
    children.reserve(device.TotalChannel);
    const QString letter = QStringLiteral("C");
    for (int i = 0; i < device.TotalChannel; ++i) {
        QStandardItem *child = NewItem(ChannelText(i, read, names), 2,
                                       Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled,
                                       TreeItemInfo::Channel, int(device.ID), i);
        child->setData(letter, TreeItemKindRole);
        children << child;
    }
    // Appends the children in one call, so that views are told of one insertion and not of one for
    // each channel.
    deviceItem->appendRows(children);
}

void CMyDeviceListModel::RefreshChannelTexts(QStandardItem *deviceItem, bool namesRead, const ChannelNameBlock &names)
{
    // The row number serves as the channel number here. When the names were not read, row 0 gets
    // the translated word followed by 1.
    for (int i = 0; i < deviceItem->rowCount(); ++i) {
        const QString text = namesRead ? StoredChannelName(i, names)
                                       : QStringLiteral("%1%2")
                                             .arg(CInitLanguage::Translate(QStringLiteral("Playback.Channel")))
                                             .arg(i + 1);
        deviceItem->child(i)->setText(text);
    }
}

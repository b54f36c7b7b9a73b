/*
 * Builds a page's own device tree, where the bits of the list mode decide which devices appear and
 * which children they get. Children carry a channel kind, 1 for video channels and 0 for alarm
 * inputs, by which a refresh of the names finds the rows to change. A change of mode rebuilds the
 * whole tree.
 */
#include "mydevicelistmodemodel.h"

#include "core/initlanguage.h"
#include "datamanager.h"

CMyDeviceListModeModel::CMyDeviceListModeModel(ListMode mode, QObject *parent)
    : CDeviceTreeModel(parent)
    , m_mode(mode)
{
    ConnectChannelNameSignals();
    // The source is known only as a QObject, so its signals are named as text and matched at run
    // time: a renamed signal would still compile but no longer connect.
    if (QObject *source = s_signalSource.data()) {
        connect(source, SIGNAL(sig_AddDevice(long)), this, SLOT(slot_AddDevice(long)));
        connect(source, SIGNAL(sig_DelDevice(long, long)), this, SLOT(slot_DelDevice(long, long)));
        connect(source, SIGNAL(sig_UpdateDevice(long)), this, SLOT(slot_UpDateDevice(long)));
    }
    // The hooks called while building read m_mode, which the initialiser list has set by now.
    BuildTree();
}

CMyDeviceListModeModel::~CMyDeviceListModeModel() = default;

bool CMyDeviceListModeModel::AcceptsDevice(const DEVICE_INFO &device) const
{
    if (device.DevType == 4)
        return (m_mode & ListType4Devices) != 0;
    // Mode 4 + 8 = 12 lets in a device of another type, as 12 & (1 + 4) = 4, but not one of type
    // 4, as 12 & 2 = 0. The alarm bit takes no part: it only adds children to devices let in by
    // another bit.
    return (m_mode & (ListOtherDevices | ListVideoChannels)) != 0;
}

Qt::ItemFlags CMyDeviceListModeModel::DeviceFlags() const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

void CMyDeviceListModeModel::AddChannelItems(QStandardItem *deviceItem, const DEVICE_INFO &device)
{
    if (!(m_mode & ListVideoChannels) || device.TotalChannel <= 0)
        return;
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    ChannelNameBlock names;
    const bool read = CDataManager::GetInstance()->GetChannelNames(int(device.ID), &names) == 0;
    QList<QStandardItem *> children;
    for (int i = 0; i < device.TotalChannel; ++i)
        children << NewItem(ChannelText(i, read, names), 2, flags, TreeItemInfo::Channel, int(device.ID), i, 1);
    deviceItem->appendRows(children);
}

void CMyDeviceListModeModel::AddAlarmInputItems(QStandardItem *deviceItem, const DEVICE_INFO &device)
{
    if (!(m_mode & ListAlarmInputs) || device.AlarmChannel <= 0)
        return;
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    const QString alarm = CInitLanguage::Translate(QStringLiteral("AlarmChannel"));
    QList<QStandardItem *> children;
    // The item holds the input's number from 0, its text counts from 1.
    for (int i = 0; i < device.AlarmChannel; ++i)
        children << NewItem(QStringLiteral("%1%2").arg(alarm).arg(i + 1), 5, flags, TreeItemInfo::Channel,
                            int(device.ID), i, 0);
    deviceItem->appendRows(children);
}

void CMyDeviceListModeModel::RefreshChannelTexts(QStandardItem *deviceItem, bool namesRead,
                                                 const ChannelNameBlock &names)
{
    for (int i = 0; i < deviceItem->rowCount(); ++i) {
        // Video channels and alarm inputs can stand under one device, so the channel comes from
        // the item and not from its row. With 4 channels and 2 inputs, 4 of the 6 rows change;
        // without names their texts become empty.
        const TreeItemInfo *info = TreeItemInfoOf(deviceItem->child(i));
        if (info && info->channelKind == 1)
            deviceItem->child(i)->setText(namesRead ? StoredChannelName(info->channel, names) : QString());
    }
}

void CMyDeviceListModeModel::slot_changeListMode(ListMode mode)
{
    if (mode == m_mode)
        return;
    // Must be set before the rebuild, which reads it to choose devices and children.
    m_mode = mode;
    ClearTree();
    BuildTree();
}

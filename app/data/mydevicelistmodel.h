#ifndef MYDEVICELISTMODEL_H
#define MYDEVICELISTMODEL_H

#include "devicetreemodel.h"

// The process-wide tree of groups, devices and video channels that the
// alarm-linkage, tour and storage-plan pages show. Each item carries its
// kind letter under TreeItemKindRole: "R" group, "D" device of type 4,
// "E" other device, "C" channel. Device names are editable in place.
class CMyDeviceListModel : public CDeviceTreeModel
{
    Q_OBJECT
public:
    static CMyDeviceListModel *GetInstance();
    static void ReleaseInstance();

private:
    CMyDeviceListModel();

    Qt::ItemFlags DeviceFlags() const override;
    void DecorateGroupItem(QStandardItem *item) override;
    void DecorateDeviceItem(QStandardItem *item, const DEVICE_INFO &device) override;
    void AddChannelItems(QStandardItem *deviceItem, const DEVICE_INFO &device) override;
    void RefreshChannelTexts(QStandardItem *deviceItem, bool namesRead, const ChannelNameBlock &names) override;

    static CMyDeviceListModel *s_instance;
};

#endif

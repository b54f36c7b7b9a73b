#ifndef USERDEVICEMODEL_H
#define USERDEVICEMODEL_H

#include "data/devicetreemodel.h"

// The process-wide tree of groups and devices with a check box on every
// row, on which the administrator ticks the devices a user may use. Device
// nodes carry the device's address and port. Check states live in the
// items only and are never derived from children; the slots never change
// them (a new item starts unticked).
//
// The main window makes it with GetInstance, connects its device and group
// signals to the slots, and frees it with ReleaseInstance at shut-down.
class CUserDeviceModel : public CDeviceTreeModel
{
    Q_OBJECT
public:
    static CUserDeviceModel *GetInstance();
    static void ReleaseInstance();

    explicit CUserDeviceModel(QObject *parent = nullptr);
    ~CUserDeviceModel() override;

    // Every item unticked.
    void UncheckAll();
    // The item's child in column 0 at that row; null for a null item or a
    // row outside its children.
    static QStandardItem *ChildAt(QStandardItem *item, int row);
    static void SetCheckRecursive(QStandardItem *item, bool checked);

private:
    Qt::ItemFlags DeviceFlags() const override;
    void DecorateGroupItem(QStandardItem *item) override;
    void DecorateDeviceItem(QStandardItem *item, const DEVICE_INFO &device) override;
    void AddChildItems(QStandardItem *, const DEVICE_INFO &) override {}
    void RefreshChannelTexts(QStandardItem *, bool, const ChannelNameBlock &) override {}

    static CUserDeviceModel *s_instance;
};

#endif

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
    // Every item's serial number (qlonglong), unique for the life of the
    // process: what a tick is remembered by, since a new item may take the
    // address of a removed one.
    enum { NodeSerialRole = Qt::UserRole + 2 };
    static qlonglong SerialOf(const QStandardItem *item);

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
    // 0 with *out the highest group below the root that the item's removal
    // would leave empty (what the delete slots take away), else -1.
    int FindPrunableAncestor(QStandardItem *item, QStandardItem **out) const;

private:
    Qt::ItemFlags DeviceFlags() const override;
    void DecorateGroupItem(QStandardItem *item) override;
    void DecorateDeviceItem(QStandardItem *item, const DEVICE_INFO &device) override;
    void AddChannelItems(QStandardItem *, const DEVICE_INFO &) override {}
    void RefreshChannelTexts(QStandardItem *, bool, const ChannelNameBlock &) override {}

    void Number(QStandardItem *item);

    static CUserDeviceModel *s_instance;
    static qlonglong s_nextSerial;
};

#endif

#ifndef MYDEVICELISTMODEMODEL_H
#define MYDEVICELISTMODEMODEL_H

#include "devicetreemodel.h"

// Which devices and children a page's device tree shows, as a set of bits.
typedef int ListMode;
enum ListModeBit : int {
    ListOtherDevices = 1,   // devices whose type is not 4
    ListType4Devices = 2,   // devices of type 4
    ListVideoChannels = 4,  // devices whose type is not 4, each with its video channels
    ListAlarmInputs = 8     // every device with its alarm inputs
};

// A device tree per page, made with a list mode; devices and their
// children are dragged from it onto the page.
class CMyDeviceListModeModel : public CDeviceTreeModel
{
    Q_OBJECT
public:
    explicit CMyDeviceListModeModel(ListMode mode, QObject *parent = nullptr);
    ~CMyDeviceListModeModel() override;

    ListMode Mode() const { return m_mode; }

public slots:
    void slot_changeListMode(ListMode mode);

private:
    bool AcceptsDevice(const DEVICE_INFO &device) const override;
    Qt::ItemFlags DeviceFlags() const override;
    void AddChannelItems(QStandardItem *deviceItem, const DEVICE_INFO &device) override;
    void AddAlarmInputItems(QStandardItem *deviceItem, const DEVICE_INFO &device) override;
    void RefreshChannelTexts(QStandardItem *deviceItem, bool namesRead, const ChannelNameBlock &names) override;

    ListMode m_mode;
};

#endif

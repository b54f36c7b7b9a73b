#ifndef DEVICEADDPAGE_H
#define DEVICEADDPAGE_H

#include "devicerelays.h"
#include "kovorecords.h"
#include "logininfo.h"

#include <QWidget>

#include <functional>
#include <vector>

struct MdlMessage;
class CEladticTitle;
class CPictureButton;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QTableWidget;
class QTableWidgetItem;

// The right pane of the device management page: the managed devices with
// add, modify and delete in the upper box, the devices found on the LAN in
// the lower one.
//
// The managed-device table is refilled only by the page: when the group
// editor opens (once while the page is built), when a group is picked and
// after an add, modify or delete made here.
class CDeviceAddPage : public QWidget
{
    Q_OBJECT
public:
    // Factory code that stands for every adapter in the protocol buttons.
    enum { AllProtocols = 13 };
    // Checked found rows beyond this many are not added in one go.
    enum { MaxAddRows = 499 };
    // Columns of both tables.
    enum Column { ColName = 0, ColModel, ColType, ColAddress, ColPort, ColMac, ColGroup, ColumnCount };
    // Item-data role of column 0 holding the device id.
    enum { DeviceIdRole = 5 };

    explicit CDeviceAddPage(QWidget *parent = nullptr);
    ~CDeviceAddPage() override;

    void SetRelays(const CDeviceRelays &relays) { m_relays = relays; }
    const CDeviceRelays &Relays() const { return m_relays; }

    // The tool box opened item index.
    void OnPageSwitched(int index);
    void RefreshDeviceTable();
    unsigned long CurrentGroupId() const { return m_curGroupId; }

    // Network-change answers, called on the result loop.
    void EmitChangeNetResult(const MdlMessage &request, const MdlMessage &response);
    void EmitChangeOverNetResult(const MdlMessage &request, const MdlMessage &response);

    // The type text of a device type and the model text of a factory code,
    // shared by both tables.
    static QString TypeText(int devType);
    static QString ModelText(int factory);

    // The lower box: the rows of the last LAN search as the data store
    // holds them. Kind -1 rebuilds the table from every list (codes 0 to
    // 12), a factory code appends that code's list.
    void RefreshSearchTable(int kind);
    void AddSearchRows(int kind);
    void ClearSearchTable();
    // Re-checks the rows that can be checked by protocol (13: all of them).
    void CheckRowsOfProtocol(int kind);
    int CurrentProtocol() const { return m_curProtocol; }
    bool SearchRunning() const { return m_searching; }

    // The text of the PC's first IPv4 address; null when it has none.
    static QString LocalIPv4Address();
    // Where LocalIPv4Address and the free-address test come from: empty
    // means the network interfaces and the Ping library.
    static void SetLocalAddressSource(std::function<QString()> source);
    static void SetPingFunction(std::function<int(const char *)> ping);

public slots:
    void slot_selOrg(unsigned long groupId);
    void slot_searchResult(int result, int count, int kind);
    void slot_Onaddnew();
    void slot_Onedit();
    void slot_Ondel();
    void slot_ItemDbClicked(QTableWidgetItem *item);
    void slot_OnListSelected(int row, int column);
    void slot_Onsearch();
    void slot_SelectAll(bool checked);
    void slot_tabChange(QAbstractButton *button);
    void slot_OnSearchItemSel(int row, int column);
    void slot_OnaddSelected();
    void slot_ChangeDevNetInfo();
    void slot_SearchItemDbClicked(QTableWidgetItem *item);
    void slot_ChangeDevInfoResult(int result, LOGININFO login, VG_NET_CONFIGURE config);
    // Owns and frees block.
    void slot_ChangeOverNetDevInfoResult(int result, LOGININFO login, VG_CONFIG_NET_COMMON *block);
    void slot_OnSetIPC();

signals:
    void sig_ChangeDevInfoResult(int result, LOGININFO login, VG_NET_CONFIGURE config);
    void sig_ChangeOverNetDevInfoResult(int result, LOGININFO login, VG_CONFIG_NET_COMMON *block);

private:
    struct Form;
    void BuildForm();
    void SetUpTable(QTableWidget *table, bool alternate);
    void ApplySkin();
    void SetTexts();
    void ShowEditButtons(int index);
    void ClearDeviceTable();
    void AddGroupDevices(int *row, int groupId, std::vector<int> *visited);
    void AddDeviceRow(int row, const DEVICE_INFO *device, const QString &groupName);
    void InitProtocolButtons();
    void SetSearchControlsEnabled(bool enabled);
    void AddSearchRow(const SearchRow &found, const QString &defaultGroup, bool checked);
    // Red text, no flags, unchecked, not selected: managed or added here.
    void SetTakenLook(int row);
    // The stored device from the search result with that address; false
    // when none has it any more.
    static bool FoundRecord(const QString &address, DEVICE_INFO *record);
    // Adds the record through the main window; on success files the log
    // line and gives the row the added look.
    bool AddFound(const DEVICE_INFO &record, int row);
    void ConnectNetworkChange();
    // Network change of one found row (the dialog, then 273).
    void ChangeNetOfRow(int row);
    // Picks the next free address of the PC's subnet into block from
    // *next on; false when none up to .254 is free.
    static bool PickFreeAddress(VG_CONFIG_NET_COMMON *block, int *next);
    // Writes the changed address into the answered row, if it still holds
    // the device (column 3 shows the old address).
    bool RowStillShows(int row, const char *oldAddress) const;
    // The first cell of the current row; null when none.
    QTableWidgetItem *CurrentDeviceItem() const;

    Form *m_ui = nullptr;
    CDeviceRelays m_relays;
    int m_searchCount = 0;
    int m_searchDone = 0;
    int m_curProtocol = AllProtocols;
    // From the search request until the last adapter has reported.
    bool m_searching = false;
    QButtonGroup *m_protocolGroup = nullptr;
    unsigned long m_curGroupId = 0;
    // The block of the camera being re-addressed over the LAN.
    VG_CONFIG_NET_COMMON m_netCommon{};
};

#endif

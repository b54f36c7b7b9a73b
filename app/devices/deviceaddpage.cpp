/*
 * Builds the device add page and runs its upper table of managed devices; the lower table of
 * devices found on the LAN is laid out and connected here too. The constructor creates the
 * widgets, then styles, labels and connects them. The upper table is always rebuilt as a whole
 * from the data manager, limited to the group in m_curGroupId, and each row keeps its device id in
 * the name cell. Edit and delete read that id back and fetch the device afresh, so the table is
 * never the source of device data. A device obtained from the data manager must be released after
 * use.
 */
#include "deviceaddpage.h"

#include "deviceaddform.h"
#include "deviceinfopage.h"
#include "devicelists.h"
#include "devicetexts.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "core/operationlog.h"
#include "data/datamanager.h"
#include "eladtictitle.h"
#include "hub/mdlmessage.h"
#include "picturebutton.h"
#include "tipsdlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

using DeviceUi::FieldText;
using DeviceUi::Named;
using DeviceUi::Tr;

namespace {

// Indexed by column number, as are the widths below, so a new or moved column must change both
// arrays. Both tables use them.
const char *const kHeaderKeys[CDeviceAddPage::ColumnCount] = {
    "Dev.Device Name", "Dev.Device Model", "Dev.Device Type", "Dev.Device Domain/IP/CloudID",
    "Dev.Device Port", "Dev.Device MACSerial", "Dev.Group Name"};
// The last section stretches to fill the table, so its 115 gives way to whatever width is left.
const int kColumnWidths[CDeviceAddPage::ColumnCount] = {120, 100, 100, 160, 75, 150, 115};

// The protocol buttons in their row, with their factory codes.
const struct {
    // Object name of the radio button.
    const char *name;
    const char *text;
    // Stored on the button as its "factory" property. The codes do not follow the button order, so
    // a position must not be taken for a code: the second button, DH, has code 3.
    int factory;
} kProtocols[] = {
    {"radio_KV", "KV", 0},   {"radio_DH", "DH", 3},      {"radio_HIK", "HIK", 4},     {"radio_TEK", "TEK", 6},
    {"radio_XM", "XM", 5},   {"radio_GT", "GT", 9},      {"radio_VG", "VG", 2},       {"radio_VARO", "VARO", 7},
    {"radio_ONVIF", "ONVIF", 1}, {"radio_KLW", "KLW", 10}, {"radio_JOV", "JOV", 12}, {"radio_SK", "SK", 11},
    {"radio_All", "ALL", CDeviceAddPage::AllProtocols},
};

} // namespace


// The order matters: BuildForm sets the pointers that everything after it uses, and the
// connections come last, so setting the defaults triggers none of the slots connected here.
CDeviceAddPage::CDeviceAddPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Form)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CDeviceAddPage"));
    BuildForm();
    ApplySkin();
    SetUpTable(m_ui->m_tableWidget, true);
    SetUpTable(m_ui->m_searchtableWidget, false);
    // Must follow SetUpTable, because QTableWidget applies header labels only to columns that
    // already exist.
    SetTexts();
    m_ui->m_btnSetIPC->hide();
    InitProtocolButtons();

    CAppContext *app = CAppContext::GetInstance();
    for (CPictureButton *b : {m_ui->m_btnAdd, m_ui->m_btnDel, m_ui->m_btnEdit, m_ui->m_btnsearch, m_ui->m_btnadd_all,
                              m_ui->m_btnchgDevNet, m_ui->m_btnSetIPC})
        app->StyleButton(b, QStringLiteral("UIInside_Operate_Chk"));

    // The last entry of the protocol table is ALL. The checked button and m_curProtocol have to
    // agree from the start, so both are set here.
    m_ui->radios.last()->setChecked(true);
    // The protocol row starts hidden, and the checked signal of m_senior shows and hides it from
    // then on.
    m_ui->widget_radio->hide();
    m_curProtocol = AllProtocols;

    connect(m_ui->m_btnAdd, &QAbstractButton::clicked, this, &CDeviceAddPage::slot_Onaddnew);
    connect(m_ui->m_btnDel, &QAbstractButton::clicked, this, &CDeviceAddPage::slot_Ondel);
    connect(m_ui->m_btnEdit, &QAbstractButton::clicked, this, &CDeviceAddPage::slot_Onedit);
    connect(m_ui->m_senior, &CEladticTitle::checked, m_ui->widget_radio, &QWidget::setVisible);
    connect(m_ui->m_tableWidget, &QTableWidget::cellClicked, this, &CDeviceAddPage::slot_OnListSelected);
    connect(m_ui->m_tableWidget, &QTableWidget::itemDoubleClicked, this, &CDeviceAddPage::slot_ItemDbClicked);
    connect(m_ui->m_btnsearch, &QAbstractButton::clicked, this, &CDeviceAddPage::slot_Onsearch);
    connect(m_ui->m_btnadd_all, &QAbstractButton::clicked, this, &CDeviceAddPage::slot_OnaddSelected);
    // Connected to clicked and not to toggled, so only the user's click reaches slot_SelectAll,
    // while setChecked from code does not.
    connect(m_ui->m_ckAll, &QAbstractButton::clicked, this, &CDeviceAddPage::slot_SelectAll);
    connect(m_ui->m_searchtableWidget, &QTableWidget::cellClicked, this, &CDeviceAddPage::slot_OnSearchItemSel);
    ConnectNetworkChange();
}

// Frees only the struct of pointers. The widgets belong to their Qt parents and go with the page.
CDeviceAddPage::~CDeviceAddPage()
{
    delete m_ui;
}

// Makes two boxes, one above the other, with a thin gap between them. The object names are more
// than labels: ApplySkin's style sheets select the boxes by name.
void CDeviceAddPage::BuildForm()
{
    Form &f = *m_ui;
    f.verticalLayout = new QVBoxLayout(this);
    f.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    // Upper box: the managed devices.
    f.widget_2 = Named<QWidget>(this, "widget_2");
    QVBoxLayout *verticalLayout_2 = new QVBoxLayout(f.widget_2);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    f.labelup = Named<QLabel>(f.widget_2, "labelup");
    verticalLayout_2->addWidget(f.labelup);
    f.widget_3 = Named<QWidget>(f.widget_2, "widget_3");
    QHBoxLayout *horizontalLayout_2 = new QHBoxLayout(f.widget_3);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    f.m_btnAdd = Named<CPictureButton>(f.widget_3, "m_btnAdd");
    f.m_btnEdit = Named<CPictureButton>(f.widget_3, "m_btnEdit");
    f.m_btnDel = Named<CPictureButton>(f.widget_3, "m_btnDel");
    horizontalLayout_2->addWidget(f.m_btnAdd);
    horizontalLayout_2->addWidget(f.m_btnEdit);
    horizontalLayout_2->addWidget(f.m_btnDel);
    // The expanding spacer takes up the spare width and keeps the buttons at the left edge.
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_2->addWidget(f.widget_3);
    f.m_tableWidget = Named<QTableWidget>(f.widget_2, "m_tableWidget");
    verticalLayout_2->addWidget(f.m_tableWidget);
    f.verticalLayout->addWidget(f.widget_2);

    f.widget_6 = Named<QWidget>(this, "widget_6");
    f.widget_6->setFixedHeight(5);
    f.verticalLayout->addWidget(f.widget_6);

    // Lower box: the devices found on the LAN.
    f.m_btnWidget = Named<QWidget>(this, "m_btnWidget");
    QVBoxLayout *verticalLayout_4 = new QVBoxLayout(f.m_btnWidget);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    f.labdown = Named<QLabel>(f.m_btnWidget, "labdown");
    verticalLayout_4->addWidget(f.labdown);
    f.widget_4 = Named<QWidget>(f.m_btnWidget, "widget_4");
    QGridLayout *gridLayout_3 = new QGridLayout(f.widget_4);
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    f.widget = Named<QWidget>(f.widget_4, "widget");
    QVBoxLayout *verticalLayout_3 = new QVBoxLayout(f.widget);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));

    f.widget_5 = Named<QWidget>(f.widget, "widget_5");
    QHBoxLayout *horizontalLayout = new QHBoxLayout(f.widget_5);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    f.m_btnsearch = Named<CPictureButton>(f.widget_5, "m_btnsearch");
    f.m_btnadd_all = Named<CPictureButton>(f.widget_5, "m_btnadd_all");
    f.m_btnchgDevNet = Named<CPictureButton>(f.widget_5, "m_btnchgDevNet");
    f.m_btnSetIPC = Named<CPictureButton>(f.widget_5, "m_btnSetIPC");
    f.m_btnSetIPC->setMinimumSize(100, 24);
    f.m_btnSetIPC->setMaximumSize(100, 24);
    for (CPictureButton *b : {f.m_btnsearch, f.m_btnadd_all, f.m_btnchgDevNet, f.m_btnSetIPC})
        horizontalLayout->addWidget(b);
    // Pushes the select-all box and the sort title to the right edge, away from the buttons.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    f.widget_7 = Named<QWidget>(f.widget_5, "widget_7");
    QHBoxLayout *horizontalLayout_3 = new QHBoxLayout(f.widget_7);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    f.m_ckAll = Named<QCheckBox>(f.widget_7, "m_ckAll");
    f.m_senior = Named<CEladticTitle>(f.widget_7, "m_senior");
    f.m_senior->setFixedHeight(20);
    QFont bold = f.m_senior->font();
    bold.setBold(true);
    f.m_senior->setFont(bold);
    horizontalLayout_3->addWidget(f.m_ckAll);
    horizontalLayout_3->addWidget(f.m_senior);
    horizontalLayout->addWidget(f.widget_7);
    verticalLayout_3->addWidget(f.widget_5);

    f.widget_radio = Named<QWidget>(f.widget, "widget_radio");
    QGridLayout *gridLayout = new QGridLayout(f.widget_radio);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    int column = 0;
    // One button per table entry, all in a single grid row, so the order of kProtocols is the
    // order on screen and in f.radios.
    for (const auto &p : kProtocols) {
        QRadioButton *radio = Named<QRadioButton>(f.widget_radio, p.name);
        radio->setText(QLatin1String(p.text));
        radio->setProperty("factory", p.factory);
        gridLayout->addWidget(radio, 0, column++);
        f.radios << radio;
    }
    verticalLayout_3->addWidget(f.widget_radio);

    gridLayout_3->addWidget(f.widget, 0, 0);
    f.m_searchtableWidget = Named<QTableWidget>(f.widget_4, "m_searchtableWidget");
    gridLayout_3->addWidget(f.m_searchtableWidget, 1, 0);
    verticalLayout_4->addWidget(f.widget_4);
    f.verticalLayout->addWidget(f.m_btnWidget);
}

// Common setup for both tables; only the alternating row colours differ. It has to run before any
// header label or row is set.
void CDeviceAddPage::SetUpTable(QTableWidget *table, bool alternate)
{
    table->setFocusPolicy(Qt::NoFocus);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setMinimumSectionSize(27);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(25);
    table->verticalHeader()->setHighlightSections(false);
    table->setAlternatingRowColors(alternate);
    table->setColumnCount(ColumnCount);
    table->setRowCount(0);
    for (int c = 0; c < ColumnCount; ++c)
        table->setColumnWidth(c, kColumnWidths[c]);
    // A click on any cell selects its whole row, and one row at most is selected, which is why the
    // slots can work from currentRow alone.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// The border rules name the box itself, so the widgets inside do not get a border of their own.
void CDeviceAddPage::ApplySkin()
{
    CAppContext *app = CAppContext::GetInstance();
    const QString sub = app->SkinValue(QStringLiteral("/MultiView/SUB_BKGround"));
    // Both values go in through one arg call, so a percent sign followed by a digit in the border
    // colour is not taken for a placeholder when the second value is filled in.
    m_ui->m_btnWidget->setStyleSheet(QStringLiteral("QWidget#m_btnWidget{border:1px solid %1;border-radius:3px;%2}")
                                         .arg(app->m_borderColorStyle, sub));
    m_ui->widget_2->setStyleSheet(QStringLiteral("QWidget#widget_2{border:1px solid %1;border-radius:3px;%2}")
                                      .arg(app->m_borderColorStyle, sub));
    const QString title = app->SkinValue(QStringLiteral("/MultiView/TITLE_POPBKGround"));
    m_ui->labelup->setStyleSheet(title);
    m_ui->labdown->setStyleSheet(title);
}

void CDeviceAddPage::SetTexts()
{
    Form &f = *m_ui;
    f.m_btnAdd->setText(Tr("Dev.Add"));
    f.m_btnDel->setText(Tr("Dev.Delete"));
    f.m_btnEdit->setText(Tr("Dev.Modify"));
    f.m_btnsearch->setText(Tr("Dev.AutoSearch"));
    f.m_ckAll->setText(Tr("Dev.SelAll"));
    f.m_senior->setTitleText(Tr("Dev.sort select"));
    f.labelup->setText(Tr("Dev.Managed devices"));
    f.labdown->setText(Tr("Dev.Devices in the net"));
    f.m_btnadd_all->setText(Tr("Dev.Add"));
    f.m_btnchgDevNet->setText(Tr("Dev.Modify"));
    f.m_btnSetIPC->setText(Tr("Dev.Modify IPC"));
    QStringList headers;
    // The headers are collected in kHeaderKeys order, which is the column order, and given to both
    // tables.
    for (const char *key : kHeaderKeys)
        headers << Tr(key);
    f.m_tableWidget->setHorizontalHeaderLabels(headers);
    f.m_searchtableWidget->setHorizontalHeaderLabels(headers);
}

// Unlisted codes, 0 included, are shown as DVR. The text is translated and so is for display only;
// decisions must use the numeric type.
QString CDeviceAddPage::TypeText(int devType)
{
    switch (devType) {
    case 2: return Tr("Dev.IPC");
    case 3: return Tr("Dev.IPCN");
    case 4: return Tr("Dev.NVR");
    case 5: return Tr("Dev.HVR");
    default: return Tr("Dev.DVR");
    }
}

// Falls back to the KV text when no adapter information is found for the factory code.
QString CDeviceAddPage::ModelText(int factory)
{
    QString text;
    return DeviceUi::AdapterInfoText(factory, &text) ? text : Tr("Dev.KV");
}

// Only index 0 reloads the tables; for other indexes just the buttons are adjusted.
void CDeviceAddPage::OnPageSwitched(int index)
{
    ShowEditButtons(index);
    if (index != 0)
        return;
    RefreshDeviceTable();
    RefreshSearchTable(-1);
    // A search may still be running when the user comes back, and its controls must then stay
    // disabled.
    SetSearchControlsEnabled(!m_searching);
}

void CDeviceAddPage::ShowEditButtons(int index)
{
    m_ui->m_btnDel->setVisible(index != 1);
    m_ui->m_btnEdit->setVisible(index != 1);
}

void CDeviceAddPage::ClearDeviceTable()
{
    if (m_ui->m_tableWidget->rowCount() > 0) {
        // clearContents drops the cells but keeps the header labels, so SetTexts need not run
        // again.
        m_ui->m_tableWidget->clearContents();
        m_ui->m_tableWidget->setRowCount(0);
    }
}

// Group id 0 stands for no restriction and lists the devices of all groups; any other id lists
// that group and the groups below it.
void CDeviceAddPage::RefreshDeviceTable()
{
    ClearDeviceTable();
    int row = 0;
    if (m_curGroupId != 0) {
        std::vector<int> visited;
        AddGroupDevices(&row, int(m_curGroupId), &visited);
        return;
    }
    // A walk of the page's own: the data manager's shared cursor may be
    // moved by other threads while this one runs.
    CDataManager *data = CDataManager::GetInstance();
    for (int id : data->GetDeviceIds()) {
        DEVICE_INFO *device = data->GetDevice(id);
        if (!device)
            continue; // deleted meanwhile
        GroupEntry group;
        // A device whose group cannot be found is left out. The row number advances only when a
        // row is really added, so the rows stay without gaps.
        if (data->GetGroup(device->OrgID, &group) == 0)
            AddDeviceRow(row++, device, FieldText(group.Name, sizeof group.Name));
        // Reached whether or not a row was added, so each device obtained in the loop is released.
        device->Release();
    }
}

// Lists the group's own devices first and then goes into each child in turn. All levels share
// *row: a group with two devices and a child with one fill rows 0, 1 and 2.
void CDeviceAddPage::AddGroupDevices(int *row, int groupId, std::vector<int> *visited)
{
    // A damaged store may nest a group inside itself: list it once.
    if (std::find(visited->begin(), visited->end(), groupId) != visited->end())
        return;
    // Recorded before going into the children, so that a loop back to this group is caught. As the
    // list is shared by the whole walk, a group reached through two parents also appears once.
    visited->push_back(groupId);
    CDataManager *data = CDataManager::GetInstance();
    GroupEntry group;
    // If the group cannot be read, its children are unknown as well, so the whole branch is left
    // out.
    if (data->GetGroup(groupId, &group) != 0)
        return;
    const QString groupName = FieldText(group.Name, sizeof group.Name);
    std::vector<int> ids;
    data->GetGroupDeviceIds(groupId, &ids);
    for (int id : ids) {
        DEVICE_INFO *device = data->GetDevice(id);
        if (!device)
            continue;
        AddDeviceRow((*row)++, device, groupName);
        device->Release();
    }
    for (int child : group.Children)
        AddGroupDevices(row, child, visited);
}

// Copies what it shows into new cells owned by the table and keeps no pointer to the device, so
// the caller may release it right afterwards.
void CDeviceAddPage::AddDeviceRow(int row, const DEVICE_INFO *device, const QString &groupName)
{
    QTableWidget *table = m_ui->m_tableWidget;
    // The row has to exist before setItem can place cells in it. Callers count up from 0 on an
    // emptied table, so this appends.
    table->insertRow(row);
    const QString name = FieldText(device->DevName, sizeof device->DevName);
    const QString address = FieldText(device->Adress, sizeof device->Adress);
    // A device without a name is listed under its address, so the first cell can still be
    // recognised.
    QTableWidgetItem *first = new QTableWidgetItem(name.isEmpty() ? address : name);
    // The only link from a row back to its device. slot_Onedit and slot_Ondel read it from the
    // name cell, so it must be set on this one.
    first->setData(DeviceIdRole, qlonglong(device->ID));
    table->setItem(row, ColName, first);
    table->setItem(row, ColModel, new QTableWidgetItem(ModelText(device->DevFac)));
    table->setItem(row, ColType, new QTableWidgetItem(TypeText(device->DevType)));
    table->setItem(row, ColAddress, new QTableWidgetItem(address));
    table->setItem(row, ColPort, new QTableWidgetItem(QString::number(device->Port)));
    table->setItem(row, ColMac, new QTableWidgetItem(FieldText(device->MAC, sizeof device->MAC)));
    table->setItem(row, ColGroup, new QTableWidgetItem(groupName));
}

// The chosen group is kept, so later refreshes after adding, editing or deleting show the same
// selection.
void CDeviceAddPage::slot_selOrg(unsigned long groupId)
{
    m_curGroupId = groupId;
    RefreshDeviceTable();
}

// Returns the name cell, whichever column was clicked, because that cell holds the device id. It
// is null without a current row, and the pointer is valid only until the table is rebuilt.
QTableWidgetItem *CDeviceAddPage::CurrentDeviceItem() const
{
    const int row = m_ui->m_tableWidget->currentRow();
    return row < 0 ? nullptr : m_ui->m_tableWidget->item(row, ColName);
}

void CDeviceAddPage::slot_Onaddnew()
{
    DeviceInfoPage dialog(nullptr);
    dialog.SetRelays(m_relays);
    // A null device opens the form for a new one; slot_Onedit passes an existing device instead.
    dialog.setDeviceInfo(0, nullptr, false);
    if (dialog.exec() != 1)
        return;
    // The new device is not inserted by hand: the table is read again, so it appears only if it
    // belongs to the group being shown.
    RefreshDeviceTable();
    m_relays.ShowTipMessage(Tr("Tip.The selected devices have been added successfully"), true);
}

void CDeviceAddPage::slot_Onedit()
{
    QTableWidgetItem *item = CurrentDeviceItem();
    if (!item) {
        TipsDlg tip(nullptr);
        tip.ShowTip(Tr("Tip.Please select a device!"), Tr("System.Prompt"), true, 0);
        return;
    }
    const int id = int(item->data(DeviceIdRole).toLongLong());
    // Fetched by id, as the device may have been deleted since the table was filled; in that case
    // nothing opens.
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(id);
    if (!device)
        return;
    DeviceInfoPage dialog(nullptr);
    dialog.SetRelays(m_relays);
    dialog.setDeviceInfo(0, device, false);
    if (dialog.exec() == 1)
        RefreshDeviceTable();
    // The reference is held while the modal dialog runs, and is released whether the user
    // confirmed or cancelled.
    device->Release();
}

// The item is not needed: the double click has already made its row current, and slot_Onedit works
// from the current row.
void CDeviceAddPage::slot_ItemDbClicked(QTableWidgetItem *item)
{
    Q_UNUSED(item);
    slot_Onedit();
}

void CDeviceAddPage::slot_Ondel()
{
    QTableWidgetItem *item = CurrentDeviceItem();
    if (!item)
        return;
    // Row and id are taken out now, because the refresh below destroys the item.
    const int row = item->row();
    const int id = int(item->data(DeviceIdRole).toLongLong());
    TipsDlg ask(nullptr);
    if (ask.ShowTip(Tr("Tip.Are you sure to delete the device?"), Tr("System.Prompt"), false, 0) == 1) {
        // Fetched only after the question is answered, since the device may vanish while the
        // dialog is open. Then there is nothing to log or delete.
        if (DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(id)) {
            // The line names what identifies the device: its serial number
            // for kind 2, its cloud id (kept in Adress) for kinds 3 to 5,
            // its address otherwise.
            QString text;
            if (device->bIp == 2)
                text = Tr("Tip.Del device,Serial:") + FieldText(device->MAC, sizeof device->MAC);
            else if (device->bIp >= 3 && device->bIp <= 5)
                text = Tr("Tip.Del device,CloudID:") + FieldText(device->Adress, sizeof device->Adress);
            else
                text = Tr("Tip.Del device,Ip:") + FieldText(device->Adress, sizeof device->Adress);
            // Logged before the delete request goes out, while the device's data is at hand.
            PostOperationLog(text);
            // The relay gets a local copy, so the reference to the stored device can be released
            // here independently of it.
            DEVICE_INFO copy;
            copy.Clear();
            copy.Assign(*device);
            m_relays.DeleteDevice(copy);
            device->Release();
        }
    }
    // Also runs when the user declined or the device was gone, so the table shows the current
    // state in each case.
    RefreshDeviceTable();
    // Once a device has left the list, its row number belongs to the one that followed: after row
    // 2 of 5 is removed, the former row 3 is selected. If the last row was removed, the number is
    // past the end, selectRow does nothing and the call below stops at the missing item.
    m_ui->m_tableWidget->selectRow(row);
    slot_OnListSelected(row, 0);
}

// Only clicks in the first column count, as that is where the check state is read.
void CDeviceAddPage::slot_OnListSelected(int row, int column)
{
    if (column != 0)
        return;
    QTableWidget *table = m_ui->m_tableWidget;
    QTableWidgetItem *item = table->item(row, 0);
    if (!item || item->flags() == Qt::NoItemFlags)
        return;
    if (item->checkState() != Qt::Checked) {
        m_ui->m_ckAll->setChecked(false);
        return;
    }
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem *cell = table->item(r, 0);
        if (cell && cell->flags() != Qt::NoItemFlags && cell->checkState() != Qt::Checked)
            return;
    }
    // setChecked does not emit clicked, so this does not set off slot_SelectAll.
    m_ui->m_ckAll->setChecked(true);
}

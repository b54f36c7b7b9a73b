/*
 * Builds the form for one monitor tour and moves its contents between the tables on screen, the
 * working task m_task and the stored scheme. Choosing a list entry makes its task the working one,
 * and LoadTask refills the tables from it. Row changes go back at once through
 * slot_updateTempTask, so a table that is shown again can reload from m_task without losing them.
 * SaveCurrent checks the name, copies m_task into the scheme and writes the file. Tab 0 lists the
 * windows, and tab n belongs to window n, whose table is m_tables[n - 1].
 */
#include "monitorplanwidget.h"

#include "monitortasklist.h"
#include "monitorplantable.h"
#include "tourprompt.h"
#include "xmlmonitorscheme.h"
#include "xmltask.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "core/operationlog.h"
#include "data/datamanager.h"
#include "data/deviceinfo.h"
#include "data/mydevicelistmodel.h"
#include "widgets/myfiltertreeview.h"
#include "widgets/mytableitem.h"
#include "debugout.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// The device tree's least width: a device's name under its group stays legible.
const int kDeviceTreeWidth = 170;

QString Tr(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key));
}

QString WindowCaption(int n)
{
    return Tr("Monitor.Window") + QLatin1Char(' ') + QString::number(n);
}

QLabel *NewLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QSpinBox *NewSpin(QWidget *parent, const char *name, int min, int max)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(min, max);
    return spin;
}

QPushButton *NewButton(QWidget *parent, const char *name)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// Names live in a 64-byte field: fewer than 64 characters and at most 63
// bytes of UTF-8, so nothing is ever cut.
bool NameFits(const QString &name)
{
    // size() counts UTF-16 units, so the encoded length is tested too: 21 characters of three
    // bytes make 63 and fit, 22 make 66 and do not.
    return !name.isEmpty() && name.size() < 64 && name.toUtf8().size() <= 63;
}

} // namespace

CMonitorPlanWidget::CMonitorPlanWidget(QWidget *parent) : QWidget(parent)
{
    // Comes first, because InitTables fills and ApplySkin styles the widgets created here.
    BuildForm();
    m_addCameraBtn->hide();
    InitTables();
    m_deviceProxy = new QSortFilterProxyModel(this);
    // With this off the proxy does not sort or filter again when data in the device model changes.
    m_deviceProxy->setDynamicSortFilter(false);
    m_deviceProxy->setSourceModel(CMyDeviceListModel::GetInstance());
    m_treeView->setModel(m_deviceProxy);
    m_treeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_treeView->header()->setStretchLastSection(false);
    m_treeView->resizeColumnToContents(0);
    ApplySkin();
    // The form stays disabled until an entry is chosen; LoadTask enables it.
    setEnabled(false);
    connect(m_hourSpin, &QSpinBox::editingFinished, this, &CMonitorPlanWidget::onHourMinSpanEdited);
    connect(m_minSpin, &QSpinBox::editingFinished, this, &CMonitorPlanWidget::onHourMinSpanEdited);
    connect(m_okBtn, &QPushButton::clicked, this, &CMonitorPlanWidget::on_OKBtn_clicked);
    connect(m_clearBtn, &QPushButton::clicked, this, &CMonitorPlanWidget::on_clearBtn_clicked);
    connect(m_saveAllBtn, &QPushButton::clicked, this, &CMonitorPlanWidget::on_saveAllBtn_clicked);
}

CMonitorPlanWidget::~CMonitorPlanWidget() = default;

void CMonitorPlanWidget::BuildForm()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_mainRow = new QHBoxLayout;
    m_mainRow->setContentsMargins(0, 0, 0, 0);
    m_mainRow->setSpacing(0);
    auto *taskArea = new QWidget(this);
    auto *taskColumn = new QVBoxLayout(taskArea);
    taskColumn->setContentsMargins(0, 0, 0, 0);
    taskColumn->setSpacing(0);

    m_top = new QWidget(taskArea);
    m_top->setObjectName(QStringLiteral("top"));
    // Two rows, so that the editor and its device tree fit the default window: the tour's name, windows and
    // stream, then the stay time.
    auto *rows = new QVBoxLayout(m_top);
    rows->setContentsMargins(6, 4, 6, 4);
    auto *fields = new QHBoxLayout;
    auto *stay = new QHBoxLayout;
    rows->addLayout(fields);
    rows->addLayout(stay);
    m_lbPlanName = NewLabel(m_top, "m_lbPlanName");
    m_taskNameEdit = new QLineEdit(m_top);
    m_taskNameEdit->setObjectName(QStringLiteral("TaskNameEdit"));
    m_lbWndNum = NewLabel(m_top, "m_lbWndNum");
    m_wndNumComboBox = new QComboBox(m_top);
    m_wndNumComboBox->setObjectName(QStringLiteral("WndNumComboBox"));
    m_lbStreamType = NewLabel(m_top, "m_lbStreamType");
    m_streamTypeComboBox = new QComboBox(m_top);
    m_streamTypeComboBox->setObjectName(QStringLiteral("StreamTypeComboBox"));
    m_lbStayTime = NewLabel(m_top, "m_lbStayTime");
    m_hourSpin = NewSpin(m_top, "hourSpin", 0, 23);
    m_lbHour = NewLabel(m_top, "m_lbHour");
    m_minSpin = NewSpin(m_top, "minSpin", 0, 59);
    m_lbMinute = NewLabel(m_top, "m_lbMinute");
    // The lower bound of 10 goes with the 0 hours and 0 minutes at the start; onHourMinSpanEdited
    // moves it.
    m_secSpin = NewSpin(m_top, "secSpin", 10, 59);
    m_lbSecond = NewLabel(m_top, "m_lbSecond");
    m_taskNameEdit->setMinimumWidth(160);
    for (QWidget *w : {static_cast<QWidget *>(m_lbPlanName), static_cast<QWidget *>(m_taskNameEdit),
                       static_cast<QWidget *>(m_lbWndNum), static_cast<QWidget *>(m_wndNumComboBox),
                       static_cast<QWidget *>(m_lbStreamType), static_cast<QWidget *>(m_streamTypeComboBox)})
        fields->addWidget(w);
    fields->addStretch();
    for (QWidget *w : {static_cast<QWidget *>(m_lbStayTime), static_cast<QWidget *>(m_hourSpin),
                       static_cast<QWidget *>(m_lbHour), static_cast<QWidget *>(m_minSpin),
                       static_cast<QWidget *>(m_lbMinute), static_cast<QWidget *>(m_secSpin),
                       static_cast<QWidget *>(m_lbSecond)})
        stay->addWidget(w);
    stay->addStretch();

    m_center = new QWidget(taskArea);
    m_center->setObjectName(QStringLiteral("m_center"));
    auto *centerColumn = new QVBoxLayout(m_center);
    centerColumn->setContentsMargins(0, 0, 0, 0);
    centerColumn->setSpacing(0);
    m_tabBarLayout = new QHBoxLayout;
    m_tabBarLayout->setContentsMargins(0, 0, 0, 0);
    m_centerLayout = new QVBoxLayout;
    m_centerLayout->setContentsMargins(0, 0, 0, 0);
    centerColumn->addLayout(m_tabBarLayout);
    centerColumn->addLayout(m_centerLayout, 1);

    taskColumn->addWidget(m_top);
    taskColumn->addWidget(m_center, 1);

    m_right = new QWidget(this);
    m_right->setObjectName(QStringLiteral("right"));
    auto *rightColumn = new QVBoxLayout(m_right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    m_treeView = new CMyFilterTreeView(m_right);
    m_treeView->setObjectName(QStringLiteral("treeView"));
    // The tree is the drag source, and the window tables take the drop.
    m_treeView->setDragEnabled(true);
    m_treeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Wide enough for a device's name under its group.
    m_treeView->setMinimumWidth(kDeviceTreeWidth);
    rightColumn->addWidget(m_treeView);

    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("bottom"));
    auto *buttons = new QHBoxLayout(m_bottom);
    buttons->addStretch();
    m_addCameraBtn = NewButton(m_bottom, "addCameraBtn");
    m_saveAllBtn = NewButton(m_bottom, "saveAllBtn");
    m_okBtn = NewButton(m_bottom, "OKBtn");
    m_clearBtn = NewButton(m_bottom, "clearBtn");
    for (QPushButton *b : {m_addCameraBtn, m_saveAllBtn, m_okBtn, m_clearBtn})
        buttons->addWidget(b);

    // OEM skins put the device tree before the task area.
    const bool treeFirst = CAppContext::GetInstance()->GetOemType() != 0;
    if (treeFirst)
        m_mainRow->addWidget(m_right);
    // The stretch of 1 gives spare width to the task area, whichever side the tree is on.
    m_mainRow->addWidget(taskArea, 1);
    if (!treeFirst)
        m_mainRow->addWidget(m_right);
    outer->addLayout(m_mainRow, 1);
    outer->addWidget(m_bottom);

    m_secSpin->setValue(10);
}

// Adds the table for the next window number and its row in the all-windows table, so m_allTable
// must exist before the first call. Tables are not removed when the window count falls;
// changeWndNum hides their rows and uses the tables again later.
CMonitorPlanTable *CMonitorPlanWidget::MakeWindowTable()
{
    auto *table = new CMonitorPlanTable(this);
    table->setHeaderLabels({Tr("ID"), Tr("Device Name"), Tr("Channel No."), Tr("Stayed Time"), Tr("Stream Type")});
    connect(table, &CMonitorPlanTable::sig_show, this, &CMonitorPlanWidget::slot_tableWndShow);
    connect(table, &CMonitorPlanTable::sig_itemChanged, this, &CMonitorPlanWidget::slot_updateTempTask);
    m_tables.append(table);
    const int n = m_tables.size();
    table->m_wndNo = n;
    // RefreshAllPlanTable reaches the tables that exist at the time, so one made later has to take
    // over the flag here.
    table->m_editable = m_editable;

    auto *row = new CMyTableItem(table, m_allTable);
    const int id = m_allTable->addItem(row);
    row->setTexts({n == 1 ? Tr("Monitor.Windows") + QLatin1Char('1') : WindowCaption(n)});
    row->setCloseButtonVisible(false);
    // Kept by window number, because changeWndNum hides and shows the row by its id.
    m_allRowIds.insert(n, id);
    return table;
}

void CMonitorPlanWidget::InitTables()
{
    m_wndNumComboBox->addItems({QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("9"), QStringLiteral("16")});
    m_tabBar = new QTabBar(m_center);
    m_tabBar->setFixedHeight(24);
    m_tabBar->setExpanding(false);
    m_tabBar->setUsesScrollButtons(true);

    m_allTable = new CMyCtrlTable(m_center);
    m_allTable->setAcceptDrops(false);
    m_allTable->setHeaderLabels({Tr("Monitor.Window")});
    // Window 1 exists from the start, as changeWndNum lets no count go below 1.
    MakeWindowTable();

    m_tabBarLayout->addWidget(m_tabBar);
    m_centerLayout->addWidget(m_allTable);
    // Tabs and count box are filled before their signals are connected, so neither
    // changeCurrentWnd nor changeWndNum runs during the set-up.
    m_tabBar->addTab(Tr("Monitor.AllWindows"));
    m_tabBar->addTab(WindowCaption(1));
    m_currentTable = m_allTable;
    ApplyTexts();

    connect(m_wndNumComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { changeWndNum(m_wndNumComboBox->itemText(index)); });
    connect(m_tabBar, &QTabBar::currentChanged, this, &CMonitorPlanWidget::changeCurrentWnd);
}

void CMonitorPlanWidget::ApplyTexts()
{
    m_lbPlanName->setText(Tr("Monitor.TaskName:"));
    m_lbWndNum->setText(Tr("Monitor.WindowsCount:"));
    m_lbStreamType->setText(Tr("Monitor.StreamType:"));
    // Appends its entries, so a second call of ApplyTexts would double them. Their order matters,
    // since StreamTypeValue derives the type from the index.
    m_streamTypeComboBox->addItems({Tr("Monitor.MainStram"), Tr("Monitor.SubStram")});
    m_lbStayTime->setText(Tr("Monitor.StayTime:"));
    m_lbHour->setText(Tr("Monitor.Hour"));
    m_lbMinute->setText(Tr("Monitor.Minute"));
    m_lbSecond->setText(Tr("Monitor.Second"));
    m_addCameraBtn->setText(Tr("Monitor.AddCameras"));
    m_saveAllBtn->setText(Tr("Monitor.SaveAll"));
    m_okBtn->setText(Tr("Monitor.SaveCurrent"));
    m_clearBtn->setText(Tr("Monitor.Clear"));
}

void CMonitorPlanWidget::ApplySkin()
{
    CAppContext *context = CAppContext::GetInstance();
    // Selecting by the object name set in BuildForm keeps the background off the child widgets.
    m_right->setStyleSheet(QStringLiteral("QWidget#right{%1}").arg(context->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    m_bottom->setStyleSheet(QStringLiteral("QWidget#bottom{%1}").arg(context->SkinValue(QStringLiteral("/MultiView/TAIL_BKGround"))));
    m_top->setStyleSheet(QStringLiteral("QWidget#top{%1}").arg(context->SkinValue(QStringLiteral("/MultiView/TITLE_BKGround"))));
    m_center->setStyleSheet(QStringLiteral("QWidget#center{border-right:1px solid rgb(176, 176, 176);}"));
    for (QPushButton *b : {m_saveAllBtn, m_okBtn, m_clearBtn}) {
        int width = 0;
        int height = 0;
        b->setStyleSheet(context->ButtonStyleSheet(QStringLiteral("MainWig_Operate_Btn"), &width, &height, false, false));
        if (width > 0 && height > 0)
            b->setFixedSize(width, height);
    }
}

CMonitorPlanTable *CMonitorPlanWidget::WindowTable(int n) const
{
    // n counts from 1. For 0 and for numbers past the last table the result is null, which
    // changeCurrentWnd and CollectTables test for.
    return n >= 1 && n <= m_tables.size() ? m_tables.at(n - 1) : nullptr;
}

QString CMonitorPlanWidget::StayTimeText() const
{
    // 1 hour, 2 minutes and 30 seconds give 3600 + 120 + 30 = 3750. A row takes this text when it
    // is dropped, so a later change of the fields does not reach rows already there.
    return QString::number(m_hourSpin->value() * 3600 + m_minSpin->value() * 60 + m_secSpin->value());
}

int CMonitorPlanWidget::StreamTypeValue() const
{
    // Index 0, the main stream, is type 1, and index 1, the sub stream, is type 2.
    return m_streamTypeComboBox->currentIndex() + 1;
}

// Brings tabs, tables and all-windows rows to the new count and keeps the number of tabs at count
// + 1. m_task does not learn the count here but with the next row change or save.
void CMonitorPlanWidget::changeWndNum(const QString &text)
{
    // Text that is not a number converts to 0 and is raised to 1.
    const int count = qBound(1, text.toInt(), int(MAX_TABLES));
    m_wndCount = count;
    if (m_tabBar->count() < count + 1) {
        while (m_tables.size() < count)
            MakeWindowTable();
        // Going from 4 to 9 windows starts with 5 tabs, so n runs from 5 to 9 and a new tab's
        // index equals its window number. The row is made visible in case an earlier reduction hid
        // it.
        for (int n = m_tabBar->count(); n <= count; ++n) {
            m_tabBar->addTab(WindowCaption(n));
            m_allTable->setItemVisible(m_allRowIds.value(n, -1), true);
        }
    } else {
        // Going from 9 to 4 windows removes tabs 9 down to 5; working from the end keeps the other
        // indexes in place. If the selected tab goes, the tab bar selects another and
        // changeCurrentWnd swaps the table.
        while (m_tabBar->count() > count + 1) {
            const int n = m_tabBar->count() - 1;
            m_tabBar->removeTab(n);
            m_allTable->setItemVisible(m_allRowIds.value(n, -1), false);
        }
    }
    RefreshTables(count);
}

void CMonitorPlanWidget::RefreshTables(int count)
{
    // Tables past count are left alone. A table whose window the task does not have ends up empty,
    // as LoadWindow clears before it fills.
    for (int n = 1; n <= count && n <= m_tables.size(); ++n)
        m_tables.at(n - 1)->LoadWindow(m_task);
}

void CMonitorPlanWidget::changeCurrentWnd(int index)
{
    // A tab bar without a current tab reports -1, for which there is no table.
    CMyCtrlTable *next = index == 0 ? m_allTable : WindowTable(index);
    if (!next)
        return;
    // The layout holds one table at a time; the old one is hidden and taken out but lives on for
    // its next turn.
    if (m_currentTable && m_currentTable != next) {
        m_currentTable->hide();
        m_centerLayout->removeWidget(m_currentTable);
    }
    m_currentTable = next;
    m_centerLayout->addWidget(next);
    // Showing a hidden window table triggers its showEvent, and through sig_show and
    // slot_tableWndShow its rows are read from m_task again.
    next->show();
    if (m_tabBar->currentIndex() != index) {
        // Needed when the call did not come from the tab bar, as from changeCurrentTask. Blocked,
        // so that the bar does not call back into this method.
        const QSignalBlocker block(m_tabBar);
        m_tabBar->setCurrentIndex(index);
    }
}

void CMonitorPlanWidget::newTaskCreated()
{
    // Makes SaveCurrent add the task instead of updating a stored one. The next LoadTask sets the
    // flag anew from its argument.
    m_isNew = true;
}

void CMonitorPlanWidget::changeCurrentTask(CMyListItem *entry)
{
    if (!entry) {
        // m_task becomes null first, so ClearTables empties the tables without touching the
        // previous task's channels. The form is disabled last, because LoadTask enables it.
        LoadTask(true, nullptr);
        ClearTables();
        setEnabled(false);
        return;
    }
    XMLTask *task = CMonitorTaskList::TaskOf(entry);
    if (!task)
        return;
    // The tables refuse drops and removals for a running tour. The flag is settled before
    // LoadTask, so that tables made there start with the right value.
    const bool editable = !IsRunningTour(task->GetName());
    if (editable != m_editable) {
        m_editable = editable;
        RefreshAllPlanTable();
    }
    // An id of -1 is taken as a task not stored yet; SaveCurrent replaces it with the id of the
    // stored copy.
    LoadTask(task->GetId() == -1, task);
    changeCurrentWnd(0);
    m_allTable->setEditMode(false);
}

void CMonitorPlanWidget::LoadTask(bool isNew, XMLTask *task)
{
    setEnabled(true);
    // Must be set before changeWndNum, whose RefreshTables reads the rows from m_task.
    m_task = task;
    m_isNew = isNew;
    int index = 0;
    if (isNew || !task) {
        m_taskNameEdit->setText(Tr("New MonitorTask"));
        m_taskNameEdit->setEnabled(true);
    } else {
        m_taskNameEdit->setText(QString::fromUtf8(task->GetName()));
        m_taskNameEdit->setEnabled(false); // a stored task keeps its name
        // A window count that the box does not offer leaves the present selection in place.
        index = m_wndNumComboBox->findText(QString::number(task->GetWindowCount()));
        if (index < 0)
            index = m_wndNumComboBox->currentIndex();
    }
    {
        // Blocked, because changeWndNum is called below in any case and would otherwise run twice
        // when the index changes.
        const QSignalBlocker block(m_wndNumComboBox);
        m_wndNumComboBox->setCurrentIndex(index);
    }
    // Every table is refilled from this task, also when the count did not
    // change: a table left with the previous task's rows would be collected
    // into this one.
    changeWndNum(m_wndNumComboBox->currentText());
}

void CMonitorPlanWidget::onHourMinSpanEdited()
{
    // Holds the stay time at 10 seconds or more: 1 minute and 5 seconds is fine, but going back to
    // 0 minutes raises the 5 seconds to 10.
    if (m_hourSpin->value() > 0 || m_minSpin->value() > 0) {
        m_secSpin->setMinimum(0);
    } else {
        m_secSpin->setMinimum(10); // raises a lower value to 10
    }
}

void CMonitorPlanWidget::slot_tableWndShow(CMonitorPlanTable *table)
{
    if (table)
        table->LoadWindow(m_task);
}

void CMonitorPlanWidget::slot_updateTempTask()
{
    if (!m_task)
        return;
    // The count comes first, so that the task can have the windows CollectTables is to fill. If
    // the last one is missing, nothing is collected.
    m_task->SetWindowCount(m_wndCount);
    if (m_task->GetTaskWindow(m_wndCount - 1))
        CollectTables(m_task);
}

void CMonitorPlanWidget::CollectTables(XMLTask *task)
{
    if (!task)
        return;
    if (!m_allTable) {
        qCDebug(UiLog) << "task table list error!";
        return;
    }
    CDataManager *dm = CDataManager::GetInstance();
    // One tab is the all-windows tab and i counts from 0, so 4 windows with 5 tabs give i = 0 to
    // 3.
    for (int i = 0; i <= m_tabBar->count() - 2; ++i) {
        XMLWindow *window = task->GetTaskWindow(i);
        CMonitorPlanTable *table = WindowTable(i + 1);
        if (!window || !table)
            continue;
        // The window is rebuilt from its rows alone, so a row skipped below drops out of the task
        // as well.
        window->ClearChannels();
        const auto rows = table->items(); // by row id: the order of adding
        for (CMyTableItem *row : rows) {
            const QStringList cells = row->texts();
            if (cells.size() < CMonitorPlanTable::ColumnCount)
                continue;
            const int deviceId = cells.at(CMonitorPlanTable::ColId).toInt();
            DEVICE_INFO *device = dm->GetDevice(deviceId);
            if (!device)
                continue; // the device was deleted meanwhile
            // The device was fetched just to see that it exists, so the reference is given back at
            // once.
            device->Release();
            window->AddChannel(deviceId, cells.at(CMonitorPlanTable::ColChannel).toInt() - 1,
                               cells.at(CMonitorPlanTable::ColStream).toInt(),
                               cells.at(CMonitorPlanTable::ColStay).toInt(), 0);
        }
    }
}

void CMonitorPlanWidget::on_clearBtn_clicked()
{
    ClearTables();
}

void CMonitorPlanWidget::ClearTables()
{
    // On the all-windows tab the windows in use are emptied, otherwise the one on show. The task's
    // window is emptied along with the table, or the next show would bring the old rows back.
    if (m_currentTable == m_allTable) {
        for (int n = 1; n <= m_wndCount && n <= m_tables.size(); ++n) {
            m_tables.at(n - 1)->clear();
            if (m_task && m_task->GetTaskWindow(n - 1))
                m_task->GetTaskWindow(n - 1)->ClearChannels();
        }
        return;
    }
    // The cast holds because m_currentTable is either m_allTable, handled above, or one of the
    // window tables.
    auto *table = static_cast<CMonitorPlanTable *>(m_currentTable);
    table->clear();
    if (m_task && m_task->GetTaskWindow(table->m_wndNo - 1))
        m_task->GetTaskWindow(table->m_wndNo - 1)->ClearChannels();
}

void CMonitorPlanWidget::on_OKBtn_clicked()
{
    SaveCurrent();
}

// Returns true once the scheme is written to its file. The name and running checks come before the
// first change, so a refusal there leaves task and scheme as they were.
bool CMonitorPlanWidget::SaveCurrent()
{
    if (!m_task)
        return false;
    XMLMonitorScheme *scheme = CDataManager::GetInstance()->GetMonitorScheme();
    const QString name = m_taskNameEdit->text();
    if (!NameFits(name)) {
        ShowTourPrompt(this, QStringLiteral("Tip.Task name is empty or longer than 64!"));
        return false;
    }
    const QByteArray utf8 = name.toUtf8();
    // A second task of the same name would make the name ambiguous for the
    // plans and the runner: also a renamed one may not take another's name.
    const XMLTask *sameName = scheme->FindTask(utf8.constData());
    // A stored task finds itself under its own name, and the equal id lets that pass. For a new
    // task a hit of the same name is a clash whatever its id.
    if (sameName && (m_isNew || sameName->GetId() != m_task->GetId())) {
        ShowTourPrompt(this, QStringLiteral("Tip.This task has exits!"));
        return false;
    }
    // Both names are tested: the one in the field and the one the task still carries until SetName
    // below.
    if (IsRunningTour(utf8.constData()) || IsRunningTour(m_task->GetName())) {
        ShowTourPrompt(this, QStringLiteral("Tip.Please first stop the task!"));
        return false;
    }

    emit taskNameChanged(name);
    m_task->SetName(utf8.constData());
    m_task->SetWindowCount(m_wndCount);

    QString logText;
    XMLTask *stored = m_isNew ? nullptr : scheme->FindTask(m_task->GetId());
    if (stored) {
        stored->CopyFrom(m_task);
        logText = Tr("Tip.Edit monitor task");
    } else {
        // New, or its stored task is gone: added as new, as the list's store-all does.
        auto *copy = new XMLTask(0, "", 0);
        // The scheme gets a copy of its own, and m_task stays the one being edited. If AddTask
        // refuses, the copy still has to be deleted here.
        copy->CopyFrom(m_task);
        if (scheme->AddTask(copy) != 0) {
            delete copy;
            ShowTourPrompt(this, QStringLiteral("Tip.Create task failed!"));
            return false;
        }
        // With the copy's id in m_task the next save finds the stored task and updates it instead
        // of adding a second one.
        m_task->SetId(copy->GetId());
        m_isNew = false;
        logText = Tr("Tip.Add new monitor task");
    }
    m_isNew = false;
    // The file first: a change that did not reach it is reported, not logged.
    // Memory keeps the change, and the next save writes it.
    if (scheme->Save() != 0) {
        ShowTourPrompt(this, QStringLiteral("Tip.Saving the tours failed!"));
        return false;
    }
    PostOperationLog(logText + QLatin1Char('[') + name + QLatin1Char(']'));
    return true;
}

void CMonitorPlanWidget::on_saveAllBtn_clicked()
{
    // If the current task is refused or its file is not written, saveAll is not sent.
    if (SaveCurrent())
        emit saveAll();
}

void CMonitorPlanWidget::RefreshAllPlanTable()
{
    // Passes on the flag alone; the rows are reloaded by LoadTask, which changeCurrentTask calls
    // next.
    for (CMonitorPlanTable *table : qAsConst(m_tables))
        table->m_editable = m_editable;
}

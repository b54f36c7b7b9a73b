/*
 * Shows live alarms and operation notices in one table, backed by two lists that refer to records
 * in the shared alarm pool. An arriving id is copied out of the pool, shown if the chosen category
 * takes it, logged where its kind is logged, and appended to its list. Changing the category or
 * showing the window rebuilds the table from the lists. Once a list reaches PruneAt, a worker
 * thread trims it and returns the records to the pool. Each list has its own mutex; the worker
 * touches the lists and the pool but no widget.
 */
#include "alarmnoticewidget.h"

#include "alarmtext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/logdatabase.h"
#include "widgets/picturebutton.h"
#include "widgets/typeddatetimeedit.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

namespace
{
// Marks a live row: its time cell holds the pool record's id under this role. Search results lack
// it.
const int kRecordIdRole = Qt::UserRole + 1;

QString T(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key));
}

// Whether a live category (0-3) lists alarms of that type.
bool CategoryShows(int category, int alarmType)
{
    // Types 0 to 7 each belong to exactly one category; type 6, for example, goes to category 3.
    // Categories 4 and 5 reach the default, so an alarm arriving while notices or the search are
    // shown adds no row.
    switch (category) {
    case 0: return alarmType == 1;
    case 1: return alarmType == 0;
    case 2: return alarmType == 3;
    case 3: return alarmType == 2 || (alarmType >= 4 && alarmType <= 7);
    default: return false;
    }
}

QToolButton *CategoryButton(const char *objectName, QWidget *parent)
{
    QToolButton *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setCheckable(true);
    return button;
}

// An alarm or a failure not yet handled is red; a handled one, and a notice that tells a success, are drawn in the
// table's own text colour: every skin's table is dark, where black would not read.
void PaintRow(QTableWidgetItem *time, QTableWidgetItem *text, bool handled, bool fault = true)
{
    // An invalid variant takes a colour set earlier away again, which is how a red row returns to
    // the table's own colour. An unhandled row with fault false is never red.
    const QVariant colour = handled || !fault ? QVariant() : QVariant(QBrush(QColor(255, 0, 0)));
    time->setData(Qt::ForegroundRole, colour);
    if (text)
        text->setData(Qt::ForegroundRole, colour);
}
} // namespace

// BuildForm has to come first because everything after it uses the widgets it creates. The search
// panel is filled once the form is complete, and the purge thread is only given its function here;
// StartPurgeIfDue starts it.
CAlarmNoticeWidget::CAlarmNoticeWidget(QWidget *parent)
    : CTitleDialog(parent)
{
    BuildForm();
    m_bodyLayout->addWidget(m_form);

    resize(660, 350);
    setTitle(T("Alarm.Show Information"));
    setWindowTitle(T("Alarm.Show Information"));
    m_tableAlarm->setColumnCount(2);
    m_tableAlarm->setRowCount(0);
    m_tableAlarm->setHorizontalHeaderLabels({T("Alarm.Alarm time"), T("Alarm.Event Description")});
    m_tableAlarm->setColumnWidth(0, 150);
    m_tableAlarm->horizontalHeader()->setStretchLastSection(true);
    m_tableAlarm->verticalHeader()->setDefaultSectionSize(21);
    m_tableAlarm->setAlternatingRowColors(true);
    m_tableAlarm->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableAlarm->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableAlarm->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_btnDyDetect->setText(T("Alarm.DynamicDetect"));
    m_btnOutAlarm->setText(T("Alarm.OutAlarm"));
    m_btnvideoLose->setText(T("Alarm.VideoLose"));
    m_btnOtherAlarm->setText(T("Alarm.OtherAlarm"));
    m_btnSysInfo->setText(T("Alarm.SysInfo"));
    m_btnSearch->setText(T("Alarm.InfoSearch"));
    m_lbUser->setText(T("Alarm.User"));

    m_categoryGroup = new QButtonGroup(this);
    m_categoryGroup->setExclusive(true);
    const QList<QToolButton *> buttons = {m_btnDyDetect,   m_btnOutAlarm, m_btnvideoLose,
                                          m_btnOtherAlarm, m_btnSysInfo,  m_btnSearch};
    // A button's position in the list becomes its category id, from 0 for m_btnDyDetect to 5 for
    // m_btnSearch. CategoryShows and ShowCategory rely on these numbers, so reordering the buttons
    // would show the wrong lists.
    for (int i = 0; i < buttons.size(); ++i)
        m_categoryGroup->addButton(buttons[i], i);
    m_btnDyDetect->setChecked(true);

    CAppContext *context = CAppContext::GetInstance();
    context->StyleButton(m_btSearch, QStringLiteral("UIInside_Operate_Chk"));
    topWiget->setStyleSheet(context->SkinValue(QStringLiteral("/MultiView/mainwidget_topWiget"))
                            + context->SkinValue(QStringLiteral("/MultiView/mainwidget_tabWidget")));
    if (context->GetOemType() == 0)
        // Light in this skin only, so its dark texts are set here, not for every skin.
        widget_2->setStyleSheet(QStringLiteral("QToolButton{border:0px;}"
                                               "QWidget#widget_2{background:rgb(241,242,243);border-top:1px solid "
                                               "rgb(210,210,210);"
                                               "border-bottom:1px  solid rgb(210,210,210);}"
                                               "QLabel, QRadioButton, QCheckBox{color:rgb(40,44,50);}"
                                               "QLabel:disabled, QRadioButton:disabled{color:rgb(120,126,134);}"));
    else
        widget_2->setStyleSheet(QStringLiteral("QToolButton{border:0px;} QWidget#widget_2{%1}")
                                    .arg(context->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround"))));

    connect(m_categoryGroup, &QButtonGroup::idClicked, this,
            &CAlarmNoticeWidget::slot_ChangeBtnSelect);
    connect(m_tableAlarm, &QTableWidget::cellClicked, this, &CAlarmNoticeWidget::slot_CellClicked);
    connect(m_btSearch, &QAbstractButton::clicked, this, &CAlarmNoticeWidget::slot_btnSearchClicked);
    // Matches the button checked above, since checking it in code does not run
    // slot_ChangeBtnSelect.
    m_category = 0;
    SetUpSearchPanel();
    // The thread gets a plain pointer to this window, which is why the destructor waits for it
    // before the lists go away.
    m_purgeThread.SetThreadFunc(&CAlarmNoticeWidget::PurgeThreadProc, this);
}

CAlarmNoticeWidget::~CAlarmNoticeWidget()
{
    // A running prune frees records and walks the lists: let it finish.
    m_purgeThread.wait();
    // Its last list changes were made under these locks.
    m_alarmListMutex.lock();
    m_alarmListMutex.unlock();
    m_sysInfoListMutex.lock();
    m_sysInfoListMutex.unlock();
}

// Builds the widgets without texts or connections, which the constructor and SetUpSearchPanel add.
// The stacking order is category buttons, search panel, table, bottom strip.
void CAlarmNoticeWidget::BuildForm()
{
    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("CAlarmNoticeWidget"));
    QVBoxLayout *layout = new QVBoxLayout(m_form);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    topWiget = new QWidget(m_form);
    topWiget->setObjectName(QStringLiteral("topWiget"));
    topWiget->setMinimumHeight(23);
    QHBoxLayout *row = new QHBoxLayout(topWiget);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    m_btnDyDetect = CategoryButton("m_btnDyDetect", topWiget);
    m_btnOutAlarm = CategoryButton("m_btnOutAlarm", topWiget);
    m_btnOutAlarm->setMinimumWidth(100);
    m_btnvideoLose = CategoryButton("m_btnvideoLose", topWiget);
    m_btnOtherAlarm = CategoryButton("m_btnOtherAlarm", topWiget);
    m_btnSysInfo = CategoryButton("m_btnSysInfo", topWiget);
    m_btnSysInfo->setMinimumWidth(100);
    m_btnSearch = CategoryButton("m_btnSearch", topWiget);
    for (QToolButton *b : {m_btnDyDetect, m_btnOutAlarm, m_btnvideoLose, m_btnOtherAlarm, m_btnSysInfo, m_btnSearch})
        row->addWidget(b);
    row->addStretch();
    layout->addWidget(topWiget);

    widget_2 = new QWidget(m_form);
    // The constructor's style sheets select this widget by its object name, so the two must stay
    // the same.
    widget_2->setObjectName(QStringLiteral("widget_2"));
    QGridLayout *grid = new QGridLayout(widget_2);
    grid->setObjectName(QStringLiteral("gridLayout"));
    // Sets the object name inside the creating expression. It returns a plain QWidget, so each
    // caller casts back to the type it has just created.
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    m_radioAlarm = static_cast<QRadioButton *>(named(new QRadioButton(widget_2), "m_radioAlarm"));
    m_radioOperate = static_cast<QRadioButton *>(named(new QRadioButton(widget_2), "m_radioOperate"));
    m_btSearch = static_cast<CPictureButton *>(named(new CPictureButton(widget_2), "m_btSearch"));
    m_btSearch->setMaximumSize(76, 20);
    m_lbUser = static_cast<QLabel *>(named(new QLabel(widget_2), "m_lbUser"));
    m_cmbUser = static_cast<QComboBox *>(named(new QComboBox(widget_2), "m_cmbUser"));
    m_lbAlarmType = static_cast<QLabel *>(named(new QLabel(widget_2), "m_lbAlarmType"));
    m_lbAlarmType->setMaximumWidth(100);
    m_cmbAlarmType = static_cast<QComboBox *>(named(new QComboBox(widget_2), "m_cmbAlarmType"));
    m_lbDevice = static_cast<QLabel *>(named(new QLabel(widget_2), "m_lbDevice"));
    m_cmbDevice = static_cast<QComboBox *>(named(new QComboBox(widget_2), "m_cmbDevice"));
    m_lbChannel = static_cast<QLabel *>(named(new QLabel(widget_2), "m_lbChannel"));
    m_cmbChannel = static_cast<QComboBox *>(named(new QComboBox(widget_2), "m_cmbChannel"));
    m_lbStartTime = static_cast<QLabel *>(named(new QLabel(widget_2), "m_lbStartTime"));
    m_timeBeg = static_cast<QDateTimeEdit *>(named(new CTypedDateTimeEdit(widget_2), "m_timeBeg"));
    m_timeBeg->setMinimumWidth(140);
    m_lbEndTime = static_cast<QLabel *>(named(new QLabel(widget_2), "m_lbEndTime"));
    m_timeEnd = static_cast<QDateTimeEdit *>(named(new CTypedDateTimeEdit(widget_2), "m_timeEnd"));
    m_timeEnd->setMinimumWidth(140);
    for (QComboBox *c : {m_cmbUser, m_cmbAlarmType, m_cmbDevice, m_cmbChannel})
        c->setContextMenuPolicy(Qt::NoContextMenu);
    grid->addWidget(m_radioAlarm, 0, 0);
    grid->addWidget(m_radioOperate, 0, 1, 1, 2);
    grid->addWidget(m_btSearch, 0, 5);
    grid->addWidget(m_lbUser, 1, 0);
    grid->addWidget(m_cmbUser, 1, 1);
    grid->addWidget(m_lbAlarmType, 1, 2);
    grid->addWidget(m_cmbAlarmType, 1, 3);
    grid->addWidget(m_lbDevice, 1, 4);
    grid->addWidget(m_cmbDevice, 1, 5);
    grid->addWidget(m_lbChannel, 1, 6);
    grid->addWidget(m_cmbChannel, 1, 7);
    grid->addWidget(m_lbStartTime, 2, 0);
    grid->addWidget(m_timeBeg, 2, 1, 1, 3);
    grid->addWidget(m_lbEndTime, 2, 4);
    grid->addWidget(m_timeEnd, 2, 5, 1, 3);
    // Starts hidden; ShowCategory shows it for category 5 alone.
    widget_2->hide();
    layout->addWidget(widget_2);

    m_tableAlarm = new QTableWidget(m_form);
    m_tableAlarm->setObjectName(QStringLiteral("m_tableAlarm"));
    layout->addWidget(m_tableAlarm);

    widget_3 = new QWidget(m_form);
    widget_3->setObjectName(QStringLiteral("widget_3"));
    widget_3->setMaximumHeight(30);
    QGridLayout *strip = new QGridLayout(widget_3);
    strip->setObjectName(QStringLiteral("gridLayout_2"));
    layout->addWidget(widget_3);
}

QString CAlarmNoticeWidget::AlarmTypeText(int alarmType)
{
    return AlarmText::TypeText(alarmType);
}

// An empty result means that the device name could not be looked up. ShowCategory skips such
// records, while a newly arrived alarm still gets a row. For a device named Gate and stored
// channel 2, the text holds [Gate] and then [3], as channels are stored from 0, followed by the
// type text.
QString CAlarmNoticeWidget::AlarmDescription(const AlarmPoolRecord &record)
{
    QString name;
    if (!AlarmText::LookUpDeviceName(record.deviceId, &name))
        return QString();
    QString text = T("Alarm.Device") + QStringLiteral("[%1].").arg(name);
    if (AlarmText::HasChannel(record.alarmType))
        text += T("Alarm.Channel") + QStringLiteral("[%1].").arg(int(record.channel) + 1);
    return text + AlarmTypeText(record.alarmType);
}

// ---- Live lists ----

void CAlarmNoticeWidget::slot_InsertOneAlarmToTalbe(long id)
{
    AlarmPoolRecord record;
    // Works on a copy, because the worker may free the pool's record meanwhile. An id the pool
    // does not have is dropped without a row or a log entry.
    if (!CAppContext::GetInstance()->CopyAlarmRecord(int(id), &record))
        return;
    if (CategoryShows(m_category, record.alarmType)) {
        // A device the data store no longer holds: the time alone.
        InsertAlarmRow(record, AlarmDescription(record));
        LimitLiveRows();
    }
    // Logged whichever category is shown, so a later search can find alarms that never had a row.
    CDataManager::GetInstance()->m_logDb.InsertAlarm(record);

    // Held to the end of the slot. A worker started below therefore waits at this mutex until the
    // append is complete and the slot has returned.
    std::lock_guard<std::mutex> lock(m_alarmListMutex);
    m_alarmList.append(record.id);
    StartPurgeIfDue(m_alarmList.size());
}

void CAlarmNoticeWidget::slot_InsertOneSysInfo(long id, QString text)
{
    AlarmPoolRecord record;
    if (!CAppContext::GetInstance()->CopyAlarmRecord(int(id), &record))
        return;
    // Notices have a category of their own and do not pass through CategoryShows.
    if (m_category == 4) {
        InsertRecordRow(record.id, record.time, record.handled != 0, text, record.alarmFlag != kSuccessNotice);
        LimitLiveRows();
    }
    // The text is kept with the list entry because the pool record does not supply it when the
    // table is rebuilt.
    SysInfoItem item;
    item.id = record.id;
    item.time = record.time;
    AlarmText::CopyUtf8(item.text, int(sizeof item.text), text.toUtf8());
    // Only type 10 is written to the operator log; other notices live in the list alone and are
    // lost once pruned.
    if (record.alarmType == 10) {
        OperatorLogEntry entry;
        entry.record = &record;
        // Copies the full size of entry.text, so item.text must never be made smaller than that
        // array.
        std::memcpy(entry.text, item.text, sizeof entry.text);
        CDataManager::GetInstance()->m_logDb.InsertOperatorLog(entry);
    }

    std::lock_guard<std::mutex> lock(m_sysInfoListMutex);
    m_sysInfoList.append(item);
    StartPurgeIfDue(m_sysInfoList.size());
}

// Called with the lock of the list just appended to. While a prune is running no second one is
// started; if the list is still long afterwards, the next arrival tries again.
void CAlarmNoticeWidget::StartPurgeIfDue(int listSize)
{
    if (listSize >= PruneAt && !m_purgeThread.isRunning())
        m_purgeThread.start();
}

void CAlarmNoticeWidget::InsertAlarmRow(const AlarmPoolRecord &record, const QString &description)
{
    InsertRecordRow(record.id, record.time, record.handled != 0, description);
}

void CAlarmNoticeWidget::InsertRecordRow(int id, qint64 seconds, bool handled, const QString &text, bool fault)
{
    // Rows go in at the top. The lists run from oldest to newest, so rebuilding from them also
    // ends with the newest row first.
    m_tableAlarm->insertRow(0);
    QTableWidgetItem *time =
        new QTableWidgetItem(QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("hh:mm:ss")));
    // Stored on the time cell only, so slot_CellClicked looks at column 0 whichever column was
    // clicked.
    time->setData(kRecordIdRole, qint64(id));
    QTableWidgetItem *line = new QTableWidgetItem(text);
    PaintRow(time, line, handled, fault);
    m_tableAlarm->setItem(0, 0, time);
    m_tableAlarm->setItem(0, 1, line);
}

// Rows arrive while the window is hidden, too: past the limit the table is
// rebuilt from the (pruned) lists, so a long run cannot grow it for ever.
void CAlarmNoticeWidget::LimitLiveRows()
{
    // Both callers check that the current category shows live rows first, so this rebuild never
    // wipes search results.
    if (m_tableAlarm->rowCount() > MaxLiveRows)
        ShowCategory(m_category);
}

void CAlarmNoticeWidget::slot_CellClicked(int row, int column)
{
    Q_UNUSED(column);
    QTableWidgetItem *time = m_tableAlarm->item(row, 0);
    if (!time)
        return;
    const QVariant id = time->data(kRecordIdRole);
    if (!id.isValid())
        return; // a search result
    // The row is repainted only once the pool has accepted the change; for a record it refuses,
    // the colour stays.
    if (!CAppContext::GetInstance()->SetAlarmRecordHandled(int(id.toLongLong())))
        return;
    PaintRow(time, m_tableAlarm->item(row, 1), true);
}

void CAlarmNoticeWidget::slot_ChangeBtnSelect(int id)
{
    // Stored before the rebuild, since arrivals, LimitLiveRows and showEvent all go by this
    // member.
    m_category = id;
    ShowCategory(id);
}

void CAlarmNoticeWidget::showEvent(QShowEvent *event)
{
    CTitleDialog::showEvent(event);
    // Rebuilding on every show drops the rows of records that were pruned while the window was
    // hidden. It also clears any search results.
    ShowCategory(m_category);
}

// Empties the table and fills it again for one category. Records are looked up in the pool one by
// one, so the rows show the handled state of this moment.
void CAlarmNoticeWidget::ShowCategory(int category)
{
    m_tableAlarm->clearContents();
    m_tableAlarm->setRowCount(0);
    m_tableAlarm->setHorizontalHeaderLabels({T("Alarm.Time"), T("Alarm.Event Description")});
    widget_2->hide();

    CAppContext *context = CAppContext::GetInstance();
    if (category >= 0 && category <= 3) {
        // A copy of the ids, so that no device lookup runs under the lock.
        m_alarmListMutex.lock();
        // Copying a QList is cheap, as the data is shared until one side changes, so the lock is
        // held only briefly.
        const QList<int> ids = m_alarmList;
        m_alarmListMutex.unlock();
        for (int id : ids) {
            AlarmPoolRecord record;
            // The worker may have freed a record after the ids were copied; the failed lookup
            // skips it.
            if (!context->CopyAlarmRecord(id, &record) || !CategoryShows(category, record.alarmType))
                continue;
            const QString description = AlarmDescription(record);
            if (description.isEmpty())
                continue; // the device is gone
            InsertAlarmRow(record, description);
        }
    } else if (category == 4) {
        m_sysInfoListMutex.lock();
        // Copied for the same reason as the alarm ids: the pool lookups below run without the
        // list's lock.
        const QList<SysInfoItem> items = m_sysInfoList;
        m_sysInfoListMutex.unlock();
        for (const SysInfoItem &item : items) {
            AlarmPoolRecord record;
            if (!context->CopyAlarmRecord(item.id, &record))
                continue;
            // Time and text come from the list entry; only the handled state and the success flag
            // need the pool record. The text is read up to its terminating zero.
            InsertRecordRow(item.id, item.time, record.handled != 0, QString::fromUtf8(item.text),
                            record.alarmFlag != kSuccessNotice);
        }
    } else if (category == 5) {
        // The table stays empty until the operator presses the search button.
        widget_2->show();
        // Channels are read again on each opening, because the device's counts may have changed.
        // The type selected earlier then decides whether they are visible.
        RefillChannelsForSelectedDevice();
        UpdateChannelVisibility();
    }
}

// ---- Prune ----

int CAlarmNoticeWidget::PurgeThreadProc(void *arg)
{
    // The argument is the window passed to SetThreadFunc in the constructor.
    static_cast<CAlarmNoticeWidget *>(arg)->PurgeLists();
    return 0;
}

// Runs on the worker thread. The two locks are taken one after the other and never together, so
// they cannot deadlock against each other. Rows of removed entries stay in the table until it is
// next rebuilt.
void CAlarmNoticeWidget::PurgeLists()
{
    PurgeAlarmList();
    PurgeSysInfoList();
}

namespace
{
// Removes up to `count` entries, handled ones (oldest first) before the
// rest; `idOf` names an entry's record. The records go back to the pool.
template <typename Entry, typename IdOf>
void PruneList(QList<Entry> &list, int threshold, int count, IdOf idOf)
{
    // One run visits both lists although perhaps only one was due, so each size is checked here,
    // under the lock. Example with threshold 5, count 3 and entries A to F, of which B and D are
    // handled: the first pass removes B and D, the second removes A, and C, E and F remain.
    if (list.size() < threshold)
        return;
    CAppContext *context = CAppContext::GetInstance();
    int removed = 0;
    // The index moves on only when nothing was removed, because removeAt shifts the next entry
    // into the same place.
    for (int i = 0; i < list.size() && removed < count;) {
        // A record the pool no longer has counts as handled.
        if (context->AlarmRecordHandled(idOf(list[i])) != 0) {
            // The record is freed first, as its id is read from the entry that the next line
            // removes.
            context->FreeAlarmRecord(idOf(list[i]));
            list.removeAt(i);
            ++removed;
        } else {
            ++i;
        }
    }
    // If too few were handled, the oldest unhandled entries make up the number, so the list
    // shrinks even when nobody clicks a row. The empty check covers a count larger than the list.
    while (removed < count && !list.isEmpty()) {
        context->FreeAlarmRecord(idOf(list.first()));
        list.removeFirst();
        ++removed;
    }
}
} // namespace

void CAlarmNoticeWidget::PurgeAlarmList()
{
    // Held for the whole prune, so an arriving alarm waits until the list is consistent again.
    std::lock_guard<std::mutex> lock(m_alarmListMutex);
    PruneList(m_alarmList, PruneAt, PruneCount, [](int id) { return id; });
}

void CAlarmNoticeWidget::PurgeSysInfoList()
{
    std::lock_guard<std::mutex> lock(m_sysInfoListMutex);
    // Here an entry is a struct, so the lambda picks out its record id; the alarm list stores the
    // ids themselves.
    PruneList(m_sysInfoList, PruneAt, PruneCount, [](const SysInfoItem &item) { return item.id; });
}

int CAlarmNoticeWidget::AlarmCount()
{
    // Even reading the size needs the lock, since the worker may be removing entries.
    std::lock_guard<std::mutex> lock(m_alarmListMutex);
    return m_alarmList.size();
}

int CAlarmNoticeWidget::SysInfoCount()
{
    std::lock_guard<std::mutex> lock(m_sysInfoListMutex);
    return m_sysInfoList.size();
}

QList<int> CAlarmNoticeWidget::AlarmIds()
{
    std::lock_guard<std::mutex> lock(m_alarmListMutex);
    // The returned copy is made before the lock is released, so the caller can use it without
    // locking.
    return m_alarmList;
}

QList<int> CAlarmNoticeWidget::SysInfoIds()
{
    std::lock_guard<std::mutex> lock(m_sysInfoListMutex);
    QList<int> ids;
    for (const SysInfoItem &item : m_sysInfoList)
        ids << item.id;
    return ids;
}

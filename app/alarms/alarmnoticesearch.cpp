// The log search panel of the alarm list window and its device list.
#include "alarmnoticewidget.h"

#include "alarmlinktext.h"
#include "alarmtext.h"
#include "core/daywatch.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/deviceinfo.h"
#include "data/logdatabase.h"
#include "data/xmluserlist.h"
#include "terminationsignals.h"
#include "widgets/picturebutton.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>

#include <cstring>
#include <vector>

namespace
{
QString T(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key));
}

// Types whose events belong to the whole device.
bool DeviceWide(int alarmType)
{
    return alarmType == 4 || alarmType == 5 || alarmType == 7;
}

QString LogTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
} // namespace

// Prepares the panel once, from the constructor. The type list is filled and its index set before
// currentIndexChanged is connected, so the filling does not run slot_cmgTypeChange. The channel
// list stays empty here; ShowCategory fills it when the search category opens.
void CAlarmNoticeWidget::SetUpSearchPanel()
{
    m_radioGroup = new QButtonGroup(this);
    m_radioGroup->setExclusive(true);
    m_radioGroup->addButton(m_radioAlarm, 0);
    m_radioGroup->addButton(m_radioOperate, 1);
    m_radioAlarm->setChecked(true);
    connect(m_radioGroup, &QButtonGroup::idClicked, this,
            &CAlarmNoticeWidget::slot_btnSearchInfo);
    m_radioAlarm->setText(T("Alarm.AlarmInfo"));
    m_radioOperate->setText(T("Alarm.SysInfo"));
    // Checking the radio button in code does not emit idClicked, so the kind is set by hand to
    // match it.
    m_searchKind = 0;
    FillUserFilter();
    for (int type = 0; type <= 7; ++type)
        m_cmbAlarmType->addItem(AlarmTypeText(type), type);
    m_cmbAlarmType->setCurrentIndex(0);
    // Remembers which type the channel list is meant for and must agree with the type selected
    // just above.
    m_channelAlarmType = 0;
    SetDaySpan(CDayWatch::Today());
    connect(CDayWatch::GetInstance(), &CDayWatch::sig_DayChanged, this, &CAlarmNoticeWidget::slot_DayChanged);
    FillDeviceList();
    connect(m_cmbDevice, QOverload<int>::of(&QComboBox::activated), this, &CAlarmNoticeWidget::slot_cmbDevChange);
    connect(m_cmbAlarmType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CAlarmNoticeWidget::slot_cmgTypeChange);
    m_lbAlarmType->setText(T("Alarm.AlarmType"));
    m_lbDevice->setText(T("Alarm.Device"));
    m_lbChannel->setText(T("Alarm.ChannelNo"));
    m_lbStartTime->setText(T("Alarm.StartTime"));
    m_lbEndTime->setText(T("Alarm.EndTime"));
    m_btSearch->setText(T("Alarm.Search"));
}

void CAlarmNoticeWidget::SetDaySpan(const QDate &day)
{
    // The span covers one whole day, both ends included to the second. slot_DayChanged compares
    // against these same two times, so change them together.
    m_timeBeg->setDateTime(QDateTime(day, QTime(0, 0, 0)));
    m_timeEnd->setDateTime(QDateTime(day, QTime(23, 59, 59)));
}

void CAlarmNoticeWidget::slot_DayChanged(const QDate &previous, const QDate &today)
{
    // Only the default span follows the day: a span the operator set stays, even half of one.
    if (m_timeBeg->dateTime() == QDateTime(previous, QTime(0, 0, 0)) &&
        m_timeEnd->dateTime() == QDateTime(previous, QTime(23, 59, 59)))
        SetDaySpan(today);
}

void CAlarmNoticeWidget::Prompt(const char *key)
{
    AlarmLinkText::Prompt(QLatin1String(key));
}

// Offers a choice of user to admin alone, compared without regard to case. For anyone else, or
// when the user folder cannot be read, the combo stays empty and both searches then pass an empty
// user name.
void CAlarmNoticeWidget::FillUserFilter()
{
    m_cmbUser->clear();
    CDataManager *data = CDataManager::GetInstance();
    const QDir users(data->ProgramFolder() + QStringLiteral("/../User"));
    if (!users.exists() || !users.isReadable()) {
        Prompt("Tip.Can't find the user!");
        return;
    }
    if (data->GetCurrentUserName().compare(QLatin1String("admin"), Qt::CaseInsensitive) != 0) {
        m_cmbUser->hide();
        m_lbUser->hide();
        return;
    }
    m_cmbUser->show();
    m_lbUser->show();
    m_cmbUser->addItem(QStringLiteral("admin"));
    CXmlUserList *list = data->GetUserListStore();
    UserListEntry entry;
    // A result of 0 means that an entry was delivered; any other value ends the walk.
    for (int rc = list->GetFirstUser(entry); rc == 0; rc = list->GetNextUser(entry)) {
        // The name may fill its array without a terminating zero, so the length is bounded by the
        // array. Admin was already added at the top and is skipped here to avoid listing it twice.
        const QString name = QString::fromUtf8(entry.UserName, int(strnlen(entry.UserName, sizeof entry.UserName)));
        if (name.compare(QLatin1String("admin"), Qt::CaseInsensitive) != 0)
            m_cmbUser->addItem(name);
    }
    m_cmbUser->setCurrentIndex(0);
}

// ---- Device and channel lists ----

void CAlarmNoticeWidget::FillDeviceList()
{
    CDataManager *data = CDataManager::GetInstance();
    // Each device handed out by the walk must be released, also when the loop is left early.
    for (DEVICE_INFO *device = data->GetFirstDevice(); device; device = data->GetNextDevice()) {
        // A termination signal cuts the start short: the window is closed unshown, its lists are not needed.
        if (CTerminationSignals::Requested()) {
            device->Release();
            break;
        }
        // The id travels as item data. Later lookups go by it, since a name can change or occur
        // twice.
        m_cmbDevice->addItem(AlarmText::DeviceName(device), int(device->ID));
        device->Release();
    }
}

int CAlarmNoticeWidget::FindDeviceIndex(long id) const
{
    for (int i = 0; i < m_cmbDevice->count(); ++i) {
        if (m_cmbDevice->itemData(i).toLongLong() == qint64(id))
            return i;
    }
    return -1;
}

// Appends to the channel list without clearing it, so callers clear first. Type 0 counts the
// device's alarm channels, other types its total channels. An unknown device leaves the list as it
// was.
void CAlarmNoticeWidget::FillChannelList(int deviceId, int alarmType)
{
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(deviceId);
    if (!device)
        return;
    // Counts come from a device: keep them to a sane range.
    const int count = qBound(0, alarmType == 0 ? int(device->AlarmChannel) : int(device->TotalChannel), 256);
    device->Release();
    // Labels count from 1 and the data from 0: a count of 4 gives labels 1 to 4 with data 0 to 3.
    // The search and the records use the zero-based number.
    for (int i = 0; i < count; ++i)
        m_cmbChannel->addItem(QString::number(i + 1), i);
    if (count > 0)
        m_cmbChannel->setCurrentIndex(0);
}

void CAlarmNoticeWidget::RefillChannelsForSelectedDevice()
{
    // Cleared before the selection is checked, so that with no device selected no channels of an
    // earlier one remain.
    m_cmbChannel->clear();
    const int index = m_cmbDevice->currentIndex();
    if (index >= 0)
        FillChannelList(m_cmbDevice->itemData(index).toInt(), m_channelAlarmType);
}

void CAlarmNoticeWidget::UpdateChannelVisibility()
{
    const bool hide = DeviceWide(m_cmbAlarmType->currentData().toInt());
    m_lbChannel->setVisible(!hide);
    m_cmbChannel->setVisible(!hide);
}

// Runs when the operator picks a device, and is called directly by slot_UpDateDevice, because the
// activated signal does not fire for changes made in code.
void CAlarmNoticeWidget::slot_cmbDevChange(int index)
{
    m_cmbChannel->clear();
    if (index >= 0 && index < m_cmbDevice->count())
        FillChannelList(m_cmbDevice->itemData(index).toInt(), m_channelAlarmType);
}

void CAlarmNoticeWidget::slot_cmgTypeChange(int index)
{
    const int type = m_cmbAlarmType->itemData(index).toInt();
    m_lbChannel->setVisible(!DeviceWide(type));
    m_cmbChannel->setVisible(!DeviceWide(type));
    // Only a move between type 0 and the others changes which count applies. From 0 to 1 the list
    // is refilled; from 1 to 3 both sides are false, so the list and the selected channel are
    // kept. m_channelAlarmType may therefore lag behind the selected type, but whether it is zero
    // stays right.
    if ((type == 0) != (m_channelAlarmType == 0)) {
        m_channelAlarmType = type;
        RefillChannelsForSelectedDevice();
    }
}

void CAlarmNoticeWidget::slot_addDevice(long id)
{
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(int(id));
    if (!device)
        return;
    // A device that is already listed is not added twice, so a repeated notification does no harm.
    if (FindDeviceIndex(id) < 0)
        m_cmbDevice->addItem(AlarmText::DeviceName(device), int(device->ID));
    device->Release();
}

void CAlarmNoticeWidget::slot_delDevice(long id, long)
{
    const int index = FindDeviceIndex(id);
    if (index >= 0)
        m_cmbDevice->removeItem(index);
    // The device's logged alarms are deleted even when the combo did not list it.
    CDataManager::GetInstance()->m_logDb.DeleteDeviceAlarms(static_cast<unsigned int>(id));
}

void CAlarmNoticeWidget::slot_UpDateDevice(long id)
{
    // The name is looked up before the list is searched; a device the lookup does not find keeps
    // its old entry.
    QString name;
    if (!AlarmText::LookUpDeviceName(int(id), &name))
        return;
    const int index = FindDeviceIndex(id);
    if (index < 0)
        return;
    m_cmbDevice->setItemText(index, name);
    // The channel counts may have changed together with the name, so the channels of the selected
    // device are rebuilt. This puts the channel selection back to the first one.
    if (index == m_cmbDevice->currentIndex())
        slot_cmbDevChange(index);
}

// ---- Search ----

void CAlarmNoticeWidget::slot_btnSearchInfo(int id)
{
    // The ids come from the radio group: 0 is the alarm log, 1 the operation log. The operation
    // search uses neither type, device nor channel, so those fields are disabled or hidden.
    const bool alarms = id == 0;
    m_lbAlarmType->setVisible(alarms);
    m_cmbAlarmType->setEnabled(alarms);
    m_cmbAlarmType->setVisible(alarms);
    m_cmbDevice->setEnabled(alarms);
    m_lbChannel->setVisible(alarms);
    m_cmbChannel->setEnabled(alarms);
    m_cmbChannel->setVisible(alarms);
    widget_3->setVisible(alarms);
    // slot_btnSearchClicked reads this to choose the search; switching the kind does not start
    // one.
    m_searchKind = id;
}

void CAlarmNoticeWidget::slot_btnSearchClicked()
{
    // Emptied before the fields are checked, so a refused or fruitless search leaves an empty
    // table and not the earlier results.
    m_tableAlarm->clearContents();
    m_tableAlarm->setRowCount(0);
    if (m_searchKind == 0)
        SearchAlarmLog();
    else
        SearchOperationLog();
}

// Returns -1 when a field is refused or the search fails, 0 when nothing matches, otherwise the
// count reported by the database. That count can exceed the rows shown, because records whose
// device name cannot be looked up are skipped.
int CAlarmNoticeWidget::SearchAlarmLog()
{
    const qint64 start = m_timeBeg->dateTime().toSecsSinceEpoch();
    const qint64 end = m_timeEnd->dateTime().toSecsSinceEpoch();
    const int deviceIndex = m_cmbDevice->currentIndex();
    const int channelIndex = m_cmbChannel->currentIndex();
    const int typeIndex = m_cmbAlarmType->currentIndex();
    const QString user = m_cmbUser->currentIndex() >= 0 ? m_cmbUser->currentText() : QString();
    if (deviceIndex < 0) {
        Prompt("Tip.Please select one device!");
        return -1;
    }
    if (typeIndex < 0) {
        Prompt("Tip.Please select the search alarm type!");
        return -1;
    }
    // Equal times are refused as well, so the span is at least one second long.
    if (start >= end) {
        Prompt("Tip.Please make sure the search time is right!");
        return -1;
    }
    AlarmLogQuery query;
    query.userName = user;
    query.deviceId = m_cmbDevice->itemData(deviceIndex).toInt();
    query.alarmType = m_cmbAlarmType->itemData(typeIndex).toInt();
    // Device-wide types and an empty channel list send -1. Type 4 with channel 2 still selected in
    // the hidden combo therefore sends -1, while type 1 sends that item's data, 1.
    query.channel = channelIndex >= 0 && !DeviceWide(query.alarmType) ? m_cmbChannel->itemData(channelIndex).toInt() : -1;
    query.start = start;
    query.end = end;
    query.limit = SearchLimit;
    // The buffer must hold as many records as query.limit allows, since only a bare pointer is
    // passed.
    std::vector<AlarmPoolRecord> rows(SearchLimit);
    const int found = CDataManager::GetInstance()->m_logDb.SearchAlarms(query, rows.data());
    if (found < 1) {
        Prompt("Tip.No log info!");
        return found < 0 ? -1 : 0;
    }
    const QString typeText = m_cmbAlarmType->itemText(typeIndex);
    // The smaller of the two numbers is used so that a count above the limit cannot index past the
    // buffer.
    for (int i = 0; i < qMin(found, int(SearchLimit)); ++i) {
        QString name;
        if (!AlarmText::LookUpDeviceName(rows[size_t(i)].deviceId, &name))
            continue;
        QString description = T("Alarm.Device") + QStringLiteral("[%1].").arg(name);
        if (!DeviceWide(query.alarmType))
            description += T("Alarm.Channel") + QStringLiteral("[%1].").arg(int(rows[size_t(i)].channel) + 1);
        description += typeText;
        // Each result goes in at the top, so the table shows them in the reverse of the order the
        // database returned. No record id is stored in the cells, which is how slot_CellClicked
        // knows to leave these rows alone.
        m_tableAlarm->insertRow(0);
        QTableWidgetItem *time = new QTableWidgetItem(LogTime(rows[size_t(i)].time));
        time->setForeground(QColor(255, 0, 0));
        m_tableAlarm->setItem(0, 0, time);
        m_tableAlarm->setItem(0, 1, new QTableWidgetItem(description));
    }
    return found;
}

// Follows the same return convention as SearchAlarmLog, but needs only a valid time span.
int CAlarmNoticeWidget::SearchOperationLog()
{
    const qint64 start = m_timeBeg->dateTime().toSecsSinceEpoch();
    const qint64 end = m_timeEnd->dateTime().toSecsSinceEpoch();
    const QString user = m_cmbUser->currentIndex() >= 0 ? m_cmbUser->currentText() : QString();
    if (start >= end) {
        Prompt("Tip.Please make sure the search time is right!");
        return -1;
    }
    std::vector<AlarmPoolRecord> records(SearchLimit);
    std::vector<OperatorLogEntry> entries(SearchLimit);
    // An entry holds just a pointer to its record, so each is given its own slot before the search
    // writes through it. Neither vector may be resized afterwards, or the pointers would dangle.
    for (int i = 0; i < SearchLimit; ++i)
        entries[size_t(i)].record = &records[size_t(i)];
    OperatorLogQuery query;
    query.userName = user;
    query.start = start;
    query.end = end;
    query.out = entries.data();
    query.limit = SearchLimit;
    const int found = CDataManager::GetInstance()->m_logDb.SearchOperatorLog(query);
    if (found < 1) {
        Prompt("Tip.No log info!");
        return found < 0 ? -1 : 0;
    }
    for (int i = 0; i < qMin(found, int(SearchLimit)); ++i) {
        const OperatorLogEntry &entry = entries[size_t(i)];
        m_tableAlarm->insertRow(0);
        // The time is read from the records vector directly; it is the same object that
        // entry.record points to.
        m_tableAlarm->setItem(0, 0, new QTableWidgetItem(LogTime(records[size_t(i)].time)));
        m_tableAlarm->setItem(
            0, 1, new QTableWidgetItem(QString::fromUtf8(entry.text, int(strnlen(entry.text, sizeof entry.text)))));
    }
    return found;
}

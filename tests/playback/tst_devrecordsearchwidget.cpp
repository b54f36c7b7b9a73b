// The device record search panel: the tree, the channel selection, the record queries it files and the 402
// requests it posts (caught at the controller's poster), the run's hand-over between threads and the channel list
// for playback by time.
#include "../core/fakeday.h"
#include "calendarcell.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "hub/controllers/playbackhandle.h"
#include "playback/devrecordsearchwidget.h"
#include "playback/playbacksessionregistry.h"
#include "../widgets/skinlook.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QStyleOptionButton>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Root 0 holds group 2, which holds group 1, and group 4. Device 1 (8 channels) and device 6 (2) are in group 1,
// device 2 (no name, 4 channels) and device 3 (40 channels) in group 4; device 5's group does not exist.
const char kData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"20\" />\n<DeviceInfo>\n"
    "    <Device ID=\"1\" bIp=\"0\" MAC=\"\" DevName=\"Dvr\" Adress=\"127.0.0.11\" Port=\"8000\" UserName=\"u\" "
    "PassWord=\"\" TotalChannel=\"8\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n"
    "    <Device ID=\"2\" bIp=\"0\" MAC=\"\" DevName=\"\" Adress=\"127.0.0.12\" Port=\"8000\" UserName=\"u\" "
    "PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"4\" />\n"
    "    <Device ID=\"3\" bIp=\"0\" MAC=\"\" DevName=\"Big\" Adress=\"127.0.0.13\" Port=\"8000\" UserName=\"u\" "
    "PassWord=\"\" TotalChannel=\"40\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"4\" />\n"
    "    <Device ID=\"5\" bIp=\"0\" MAC=\"\" DevName=\"Lost\" Adress=\"127.0.0.15\" Port=\"8000\" UserName=\"u\" "
    "PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"99\" />\n"
    "    <Device ID=\"6\" bIp=\"0\" MAC=\"\" DevName=\"Second\" Adress=\"127.0.0.16\" Port=\"8000\" UserName=\"u\" "
    "PassWord=\"\" TotalChannel=\"2\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n"
    "</DeviceInfo>\n<OrgInfo>\n"
    "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
    "        <Org ID=\"2\" OrgID=\"0\" OrgName=\"Outer\">\n"
    "            <Org ID=\"1\" OrgID=\"2\" OrgName=\"Inner\" />\n"
    "        </Org>\n"
    "        <Org ID=\"4\" OrgID=\"0\" OrgName=\"Side\" />\n"
    "    </Org>\n</OrgInfo>\n";

// One prompt as the panel asked for it, kept instead of being shown.
struct Tip
{
    QString text, title;
};

// Reads the key from bytes 4 to 7 of the record, so the test also pins where the key lies and not
// just its value.
int KeyOf(const RecordQuery &q)
{
    int key = 0;
    std::memcpy(&key, reinterpret_cast<const char *>(&q) + 4, 4);
    return key;
}

// Reads a request by byte offset to pin its layout. Offset 16 is the search key, which other cases
// read as param[0].
int Word(const MdlMessage &m, int offset)
{
    int v = 0;
    std::memcpy(&v, reinterpret_cast<const char *>(&m) + offset, 4);
    return v;
}

// Expected texts go through the same translation as the panel's, so the cases hold in whatever
// language is loaded.
QString T(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

} // namespace

// Each case gets a new panel over one shared store. Requests stop at the poster and are never
// answered, so a case moves a run on by calling PostNextQuery itself and looks up the stored query
// by the key in the request.
class TestDevRecordSearchWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void codes_data();
    void codes();
    void pictureSwitchMovesTheCode();
    void queryRecordAndRequest();
    void multiChannelRunPostsInTurn();
    void refusals_data();
    void refusals();
    void selection();
    void selectTickShowsOnTheDefaultSkin();
    void calendarShowsEveryWeek();
    void calendarFollowsTheDay_data();
    void calendarFollowsTheDay();
    void timeBoxesTakeTypedDigits_data();
    void timeBoxesTakeTypedDigits();
    void clickInRunShowsOrClears();
    void treeNamesAndDuplicates();
    void removeDeviceChains();
    void timePlayList_data();
    void timePlayList();
    void resultLoopCallsAreSafe();
    // Qt Test runs the slots in the order they are declared here, so a case added below this one
    // would find device 6 gone.
    void newQueryDuringRunAndUnknownDevice(); // last: deletes device 6 from the store

private:
    // The tree row of a channel, or null when the device or channel has none.
    QTreeWidgetItem *Channel(int device, int channel) const;
    void Check(int device, int channel);
    void SetSpan(const QTime &from, const QTime &to);
    QList<MdlMessage> Posted();
    // The query filed in the session registry under the request's key.
    RecordQuery Stored(const MdlMessage &request);

    QTemporaryDir m_dir;
    CDevRecordSearchWidget *m_panel = nullptr;
    // Guards m_posted, because resultLoopCallsAreSafe makes the poster run on a second thread.
    std::mutex m_postMutex;
    QList<MdlMessage> m_posted;
    QList<Tip> m_tips;
};

void TestDevRecordSearchWidget::initTestCase()
{
    const QString folder = m_dir.filePath("admin");
    QDir().mkpath(folder);
    QFile f(folder + "/data.xml");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kData);
    f.close();
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_userName = "admin";
    dm->m_userFolder = folder;
    dm->LoadGroups();
    dm->LoadDevices();
    // GetDevice hands out a reference that has to be given back with Release, here and for device
    // 1 below.
    DEVICE_INFO *d = dm->GetDevice(5);
    QVERIFY(d); // the store keeps the device; only its group is missing
    d->Release();
    ChannelNameBlock names;
    std::memset(&names, 0, sizeof names);
    // Fills the whole name table of device 3. The device has 40 channels, more than the table
    // holds, so its last channels stay without a name.
    for (int n = 0; n < KOVO_NAME_CHANNELS; ++n) {
        names.entries[n].nChannel = n;
        qsnprintf(names.entries[n].szName, sizeof names.entries[n].szName, "Cam %d", n + 1);
    }
    QCOMPARE(dm->SetChannelNames(3, &names), 0);
    d = dm->GetDevice(1);
    // Two different flag bytes, so that a query carrying the wrong one shows.
    d->DevFlag1 = 7;
    d->DevFlag2 = 9;
    d->Release();
    // The request is only recorded. Nothing passes it on to a hub, so no result ever arrives by
    // itself.
    CPlaybackHandle::GetInstance()->SetPoster([this](const MdlMessage &m) {
        std::lock_guard<std::mutex> lock(m_postMutex);
        m_posted.append(m);
    });
    CDevRecordSearchWidget::SetTipShower([this](const QString &text, const QString &title) {
        m_tips.append({text, title});
    });
}

void TestDevRecordSearchWidget::init()
{
    m_panel = new CDevRecordSearchWidget;
    for (int id : {1, 2, 3, 5, 6})
        m_panel->AddDevice(id);
    // A fixed day makes the expected times constants. It is chosen before the lists are cleared,
    // so that setting up the panel leaves nothing in them.
    m_panel->findChild<QCalendarWidget *>("m_calendar")->setSelectedDate(QDate(2026, 1, 1));
    m_posted.clear();
    m_tips.clear();
}

void TestDevRecordSearchWidget::cleanup()
{
    delete m_panel;
    m_panel = nullptr;
}

QTreeWidgetItem *TestDevRecordSearchWidget::Channel(int device, int channel) const
{
    auto *tree = m_panel->findChild<QTreeWidget *>("m_deviceTree");
    QTreeWidgetItemIterator it(tree);
    // Role 35 is the kind of row (0 group, 1 device, 2 channel), role 34 the device and role 33
    // the channel counted from 0.
    for (; *it; ++it)
        if ((*it)->data(0, 35).toInt() == 2 && (*it)->data(0, 34).toInt() == device &&
            (*it)->data(0, 33).toInt() == channel)
            return *it;
    return nullptr;
}

void TestDevRecordSearchWidget::Check(int device, int channel)
{
    QTreeWidgetItem *item = Channel(device, channel);
    // A failure here leaves only this helper. The test counts as failed, but the calling case goes
    // on.
    QVERIFY(item);
    auto *box = qobject_cast<QCheckBox *>(m_panel->findChild<QTreeWidget *>("m_deviceTree")->itemWidget(item, 1));
    QVERIFY(box);
    // A click, unlike setChecked, also emits the box's clicked signal, as the operator's mouse
    // would.
    box->click();
}

void TestDevRecordSearchWidget::SetSpan(const QTime &from, const QTime &to)
{
    m_panel->findChild<QTimeEdit *>("m_timeBeg")->setTime(from);
    m_panel->findChild<QTimeEdit *>("m_timeEnd")->setTime(to);
}

QList<MdlMessage> TestDevRecordSearchWidget::Posted()
{
    std::lock_guard<std::mutex> lock(m_postMutex);
    // Returns a copy made under the lock, so a caller can index it while the other thread goes on
    // appending.
    return m_posted;
}

RecordQuery TestDevRecordSearchWidget::Stored(const MdlMessage &request)
{
    RecordQuery q;
    // The filler makes a missing record show: if the registry writes nothing, the fields read as
    // 0xeeeeeeee rather than as a plausible 0.
    std::memset(&q, 0xee, sizeof q);
    CPlaybackSessionRegistry::GetInstance()->GetQuery(request.param[0], &q);
    return q;
}

void TestDevRecordSearchWidget::codes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("multi");
    QTest::addColumn<int>("code");
    // The record code for each position of the type box, which does not follow the order of the
    // list: position 1 is code 3, position 3 is code 1.
    const int records[5] = {0, 3, 4, 1, 2};
    for (int i = 0; i < 5; ++i) {
        QTest::addRow("record %d", i) << i << false << false << records[i];
        // Pictures use the record code plus 10, so position 1 gives 13.
        QTest::addRow("picture %d", i) << i << true << false << records[i] + 10;
        QTest::addRow("multi-channel record %d", i) << i << false << true << records[i];
        // With several channels a picture search has the one code 9, whichever type is chosen.
        QTest::addRow("multi-channel picture %d", i) << i << true << true << 9;
    }
}

void TestDevRecordSearchWidget::codes()
{
    QFETCH(int, index);
    QFETCH(bool, picture);
    QFETCH(bool, multi);
    QFETCH(int, code);
    // Comes before the channel is checked, since a change of this box can clear the selection.
    m_panel->findChild<QCheckBox *>("m_checkMulti")->setChecked(multi);
    Check(1, 0);
    auto *combo = m_panel->findChild<QComboBox *>("m_cmbsearchtype");
    combo->setCurrentIndex(index);
    // The item carries its own position, not the code, so the panel has to map one to the other.
    QCOMPARE(combo->itemData(index).toInt(), index);
    m_panel->findChild<QRadioButton *>(picture ? "m_radioPicture" : "m_radioRecord")->click();
    m_panel->findChild<QAbstractButton *>("m_btnSearch")->click();
    QCOMPARE(Posted().size(), 1);
    const RecordQuery q = Stored(Posted()[0]);
    QCOMPARE(q.nRecordType, code);
    // The flag follows the picture button alone. Multi-Channel changes the code but not this byte.
    QCOMPARE(int(q.bySearchFlag), picture ? 1 : 0);
}

void TestDevRecordSearchWidget::pictureSwitchMovesTheCode()
{
    auto *combo = m_panel->findChild<QComboBox *>("m_cmbsearchtype");
    m_panel->findChild<QRadioButton *>("m_radioPicture")->click();
    combo->setCurrentIndex(1);
    // The code depends on both the type box and the picture button: position 1 is 3 for records
    // and 13 for pictures. The steps below go back and forth to show that the 10 is never added or
    // taken off twice.
    QCOMPARE(m_panel->RecordTypeCode(), 13);
    m_panel->findChild<QRadioButton *>("m_radioRecord")->click();
    QCOMPARE(m_panel->RecordTypeCode(), 3);
    m_panel->findChild<QRadioButton *>("m_radioRecord")->click(); // record again: stays
    QCOMPARE(m_panel->RecordTypeCode(), 3);
    // The type is changed in record mode this time, so the later switch has to start from the new
    // code 0 and end at 10.
    combo->setCurrentIndex(0);
    m_panel->findChild<QRadioButton *>("m_radioPicture")->click();
    QCOMPARE(m_panel->RecordTypeCode(), 10);
}

void TestDevRecordSearchWidget::queryRecordAndRequest()
{
    QSignalSpy searched(m_panel, &CDevRecordSearchWidget::sig_Searched);
    // A span inside the day, so that both ends of the query must come from the time boxes and not
    // from the day's limits.
    SetSpan(QTime(8, 0, 0), QTime(9, 30, 0));
    Check(1, 5);
    m_panel->findChild<QAbstractButton *>("m_btnSearch")->click();
    QCOMPARE(Posted().size(), 1);
    const MdlMessage request = Posted()[0];
    QCOMPARE(request.code, 402);
    const int key = Word(request, 16);
    QVERIFY(key > 0);
    QCOMPARE(Word(request, 20), 0);
    QCOMPARE(Word(request, 40), 0);
    QCOMPARE(m_panel->CurrentSearchKey(), key);
    // Position 0 with false gives the key of the first query, whether or not it belongs to a run
    // of several channels.
    QCOMPARE(m_panel->GetSearchKey(0, false), key);
    QCOMPARE(m_panel->GetSearchKey(0, true), 0); // a single query is no run

    const RecordQuery q = Stored(request);
    const QByteArray bytes(reinterpret_cast<const char *>(&q), int(sizeof q));
    // Both are local times, so the seconds compared below depend on the zone in the same way as
    // the panel's.
    const QDateTime from(QDate(2026, 1, 1), QTime(8, 0, 0)), to(QDate(2026, 1, 1), QTime(9, 30, 0));
    // The size is pinned because the checks below read the record by byte offset.
    QCOMPARE(int(sizeof q), 296);
    QCOMPARE(int(bytes[0]), 0);
    // Stays 0 for a single channel although the device's second flag byte is 9. The Multi-Channel
    // part below expects the 9.
    QCOMPARE(int(bytes[1]), 0);
    QCOMPARE(KeyOf(q), key);
    // No login handle has been set for device 1 in this store, and the query carries that 0.
    QCOMPARE(q.nLogin, 0);
    QCOMPARE(q.nTag, 1);
    QCOMPARE(q.nChannel, 5);
    QCOMPARE(qint64(q.nStart), from.toSecsSinceEpoch());
    QCOMPARE(qint64(q.nEnd), to.toSecsSinceEpoch());
    QCOMPARE(q.nRecordType, 0);
    QCOMPARE(q.nMaxRows, 320);
    QCOMPARE(q.nZero, 0);
    // Everything from byte 40 on, 256 bytes, must be zero. Stored fills the record with 0xee
    // first, so a byte left unwritten would show.
    QCOMPARE(bytes.mid(40), QByteArray(296 - 40, '\0'));

    // One signal per posted query, with the device, the channel and the span as the text to be
    // shown.
    QCOMPARE(searched.size(), 1);
    QCOMPARE(searched[0][0].toLongLong(), 1LL);
    QCOMPARE(searched[0][1].toInt(), 5);
    QCOMPARE(searched[0][2].toString(), QString("2026.01.01 08:00:00-2026.01.01 09:30:00"));
    QCOMPARE(searched[0][3].toInt(), 0);
    // A search also makes the searched channel the tree's current row.
    QCOMPARE(m_panel->findChild<QTreeWidget *>("m_deviceTree")->currentItem(), Channel(1, 5));

    // Multi-Channel: byte 1 carries the device's second flag byte.
    m_panel->findChild<QCheckBox *>("m_checkMulti")->setChecked(true);
    // Channel 5 is still selected from the single search, so this makes a run of 5 and then 2.
    Check(1, 2);
    m_panel->findChild<QAbstractButton *>("m_btnSearch")->click();
    // Only the first query of the run is posted. The one for channel 2 waits for PostNextQuery,
    // which is not called here.
    QCOMPARE(Posted().size(), 2);
    QCOMPARE(int(Stored(Posted()[1]).byDevFlag2), 9);
    QCOMPARE(Stored(Posted()[1]).nChannel, 5); // the channel chosen first is searched first
}

void TestDevRecordSearchWidget::multiChannelRunPostsInTurn()
{
    QSignalSpy enable(m_panel, &CDevRecordSearchWidget::sig_EnableSearch);
    auto *query = m_panel->findChild<QAbstractButton *>("m_btnSearch");
    m_panel->findChild<QCheckBox *>("m_checkMulti")->setChecked(true);
    // Chosen as 2, 1, 3, which is not the order of the device numbers, so a run sorted by device
    // would fail below.
    Check(2, 3);
    Check(1, 0);
    Check(3, 1);
    query->click();
    QCOMPARE(Posted().size(), 1);
    // Switches the button off as the playback window may do while results are coming. Only the end
    // of the run should switch it on again.
    m_panel->EnableSearch(false);
    QVERIFY(!query->isEnabled());
    const int first = Posted()[0].param[0];
    QCOMPARE(m_panel->GetSearchKey(0, false), first);
    QCOMPARE(m_panel->GetSearchKey(1, true), 0); // not posted yet
    // One past the last channel of the run: a position out of range also gives 0 and not some
    // other key.
    QCOMPARE(m_panel->GetSearchKey(3, true), 0);
    m_panel->PostNextQuery();
    QCOMPARE(Posted().size(), 2);
    m_panel->PostNextQuery();
    QCOMPARE(Posted().size(), 3);
    const int order[3][2] = {{2, 3}, {1, 0}, {3, 1}};
    QSet<int> keys;
    for (int i = 0; i < 3; ++i) {
        const RecordQuery q = Stored(Posted()[i]);
        QCOMPARE(q.nTag, order[i][0]);
        QCOMPARE(q.nChannel, order[i][1]);
        // The key inside the stored record, the one in the request and the one GetSearchKey gives
        // for the position must all agree, since results are filed and found by it.
        QCOMPARE(KeyOf(q), Posted()[i].param[0]);
        QCOMPARE(m_panel->GetSearchKey(i, true), KeyOf(q));
        keys.insert(KeyOf(q));
    }
    // Each channel has a key of its own. With a shared key one channel's rows would overwrite
    // another's.
    QCOMPARE(keys.size(), 3);
    // The current key moves along with the run, while position 0 keeps naming the first query.
    QCOMPARE(m_panel->CurrentSearchKey(), Posted()[2].param[0]);
    QCOMPARE(m_panel->GetSearchKey(0, false), first);
    // Nothing may have enabled the button yet: either no signal was sent, or the last one said
    // false.
    QVERIFY(enable.isEmpty() || !enable.last()[0].toBool());
    // The call after the last channel ends the run. It posts nothing and gives the Query button
    // back.
    m_panel->PostNextQuery();
    QCOMPARE(Posted().size(), 3);
    QCOMPARE(enable.last()[0].toBool(), true);
    QVERIFY(query->isEnabled());
}

void TestDevRecordSearchWidget::newQueryDuringRunAndUnknownDevice()
{
    CPlaybackSessionRegistry *reg = CPlaybackSessionRegistry::GetInstance();
    m_panel->findChild<QCheckBox *>("m_checkMulti")->setChecked(true);
    Check(1, 0);
    Check(6, 1);
    auto *query = m_panel->findChild<QAbstractButton *>("m_btnSearch");
    query->click();
    const int old = Posted()[0].param[0];
    VG_Record_Result_Info set;
    RecordRow row{};
    row.nTag = 1;
    set.TotalCount = 1;
    set.Rows = CopyRecordRows(&row, 1);
    // Stands in for the recorder's answer, so that the first run has a result that the second
    // press of Query must drop.
    QCOMPARE(reg->SetQueryResult(old, &set), 0);

    // Query again while the run's second channel is still to come: old results go, new keys are used.
    query->click();
    // The new request is the first of a new run. The old run's second channel is never posted.
    QCOMPARE(Posted().size(), 2);
    const int fresh = Posted()[1].param[0];
    QVERIFY(fresh != old);
    VG_Record_Result_Info out;
    // Anything but 0 means that no result is filed under the old key any more.
    QVERIFY(reg->GetQueryResult(old, &out) != 0);
    QCOMPARE(m_panel->GetSearchKey(0, false), fresh);

    // A device the store no longer knows is skipped.
    CDataManager::GetInstance()->DeleteDevice(6);
    query->click();
    QCOMPARE(Posted().size(), 3);
    // The turn of device 6 comes, but it posts no request and its position keeps key 0.
    m_panel->PostNextQuery();
    QCOMPARE(Posted().size(), 3);
    QCOMPARE(m_panel->GetSearchKey(1, true), 0);
    QCOMPARE(Stored(Posted()[2]).nTag, 1);
}

void TestDevRecordSearchWidget::refusals_data()
{
    QTest::addColumn<bool>("multi");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QString>("tip");
    // A start of 23:59:59 marks the rows about an empty span, and refusals puts equal times of its
    // own in its place.
    QTest::newRow("start equals end") << false << true << QTime(23, 59, 59) << "Tip.The set time is error!";
    QTest::newRow("start equals end, multi") << true << true << QTime(23, 59, 59) << "Tip.The set time is error!";
    QTest::newRow("no channel") << false << false << QTime(0, 0) << "Tip.Please select one channel to search!";
    QTest::newRow("no channel, multi") << true << false << QTime(0, 0) << "Tip.Please select channel to search!";
}

void TestDevRecordSearchWidget::refusals()
{
    QFETCH(bool, multi);
    QFETCH(bool, select);
    QFETCH(QTime, from);
    QFETCH(QString, tip);
    m_panel->findChild<QCheckBox *>("m_checkMulti")->setChecked(multi);
    if (select)
        Check(1, 0);
    SetSpan(from, QTime(23, 59, 59));
    // These rows really run from 10:00:00 to 10:00:00, so equal times are refused in the middle of
    // the day and not only at its end.
    if (from == QTime(23, 59, 59))
        SetSpan(QTime(10, 0, 0), QTime(10, 0, 0));
    m_panel->findChild<QAbstractButton *>("m_btnSearch")->click();
    // A refusal leaves no request behind and tells the operator exactly once.
    QCOMPARE(Posted().size(), 0);
    QCOMPARE(m_tips.size(), 1);
    QCOMPARE(m_tips[0].text, CInitLanguage::Translate(tip));
    QCOMPARE(m_tips[0].title, T("Prompt"));
}

void TestDevRecordSearchWidget::selection()
{
    // A device and a channel, in the order in which SelectedChannels pairs them.
    typedef QPair<int, int> C;
    auto *multi = m_panel->findChild<QCheckBox *>("m_checkMulti");
    auto *tree = m_panel->findChild<QTreeWidget *>("m_deviceTree");
    auto box = [&](int d, int c) { return qobject_cast<QCheckBox *>(tree->itemWidget(Channel(d, c), 1)); };
    QSignalSpy multiSpy(m_panel, &CDevRecordSearchWidget::sig_MultiChecked);

    // Without Multi-Channel a second channel replaces the first.
    Check(1, 0);
    // The older box has to lose its tick as well, or the tree would show two channels while only
    // one is searched.
    Check(1, 1);
    QCOMPARE(m_panel->SelectedChannels(), QList<C>({C(1, 1)}));
    QVERIFY(!box(1, 0)->isChecked());
    QVERIFY(box(1, 1)->isChecked());
    Check(1, 1); // unchecking takes it out
    QVERIFY(m_panel->SelectedChannels().isEmpty());

    // With it, a fifth unchecks the oldest and joins last.
    multi->setChecked(true);
    // One signal per change of the box, counted again after it is turned off.
    QCOMPARE(multiSpy.size(), 1);
    Check(1, 0);
    Check(2, 1);
    Check(3, 2);
    Check(1, 3);
    // The fifth choice when at most four are kept: channel 0 of device 1, the oldest, drops out,
    // the other three keep their order and this one joins at the end.
    Check(3, 35);
    QCOMPARE(m_panel->SelectedChannels(), QList<C>({C(2, 1), C(3, 2), C(1, 3), C(3, 35)}));
    QVERIFY(!box(1, 0)->isChecked());
    for (const C &c : m_panel->SelectedChannels())
        QVERIFY(box(c.first, c.second)->isChecked());

    // Groups and devices are not channels.
    m_panel->slot_OnClickTree(Channel(1, 0)->parent(), 0);
    QCOMPARE(m_panel->SelectedChannels().size(), 4);

    // Turning it off clears every box.
    multi->setChecked(false);
    QCOMPARE(multiSpy.size(), 2);
    QCOMPARE(multiSpy[1][0].toBool(), false);
    QVERIFY(m_panel->SelectedChannels().isEmpty());
    // Goes over every box in the tree and not only the four selected, so a tick left on a channel
    // that dropped out would be found too.
    for (QCheckBox *b : tree->findChildren<QCheckBox *>())
        QVERIFY(!b->isChecked());
}

void TestDevRecordSearchWidget::selectTickShowsOnTheDefaultSkin()
{
    // A checked channel's box carries a light tick on its blue; an unchecked one has none.
    const skinlook::DefaultSkin skin;
    QVERIFY(skin.Applied());
    // The path is relative, so the program has to be started in a folder that lies next to
    // Resources.
    QVERIFY2(QFile::exists(QStringLiteral("../Resources/icons/check_tick.png")),
             "the run folder's tick picture (build orv3_pictures)");
    m_panel->show();
    auto *tree = m_panel->findChild<QTreeWidget *>("m_deviceTree");
    // Rows below a closed group are not laid out, so their boxes would have nothing to measure or
    // grab.
    tree->expandAll();
    Check(1, 0);
    QCoreApplication::processEvents();
    // Counted inside the box's frame only: the frame itself is light, ticked or not.
    auto lightPixels = [tree, this](int channel) {
        auto *box = qobject_cast<QCheckBox *>(tree->itemWidget(Channel(1, channel), 1));
        QStyleOptionButton option;
        option.initFrom(box);
        // The style itself says where the indicator lies, as its place depends on the skin. Two
        // pixels are then taken off each side to leave out the frame.
        const QRect inside =
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).adjusted(2, 2, -2, -2);
        const QImage shot = box->grab().toImage();
        int light = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (skinlook::Luminance(shot.pixel(x, y)) > 0.7)
                    ++light;
        return light;
    };
    QVERIFY(qobject_cast<QCheckBox *>(tree->itemWidget(Channel(1, 0), 1))->isChecked());
    // A few light pixels are enough, so smoothing at the edges of the tick does not matter. The
    // unchecked box beside it must have none at all.
    QVERIFY2(lightPixels(0) >= 4, "no tick in the checked box");
    QCOMPARE(lightPixels(1), 0);
    m_panel->hide();
}

void TestDevRecordSearchWidget::calendarShowsEveryWeek()
{
    // However short the panel gets, its calendar shows the day names and all six weeks, none of them cut.
    const skinlook::DefaultSkin skin;
    QVERIFY(skin.Applied());
    m_panel->show();
    // The smallest height the layout allows is the hard case. The height of 1000 shows that room
    // to spare does no harm either.
    for (int height : {m_panel->minimumSizeHint().height(), 1000}) {
        m_panel->resize(m_panel->minimumSizeHint().width(), height);
        // Lets the layout apply the new size before the rows are measured.
        QCoreApplication::processEvents();
        // The name Qt gives to the table inside its calendar widget.
        auto *days = m_panel->findChild<QCalendarWidget *>("m_calendar")->findChild<QTableView *>(
            QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(days);
        // One row for the day names and six for the weeks.
        QCOMPARE(days->model()->rowCount(), 7);
        // A row is whole when its lower edge, position plus height, is still within the viewport.
        for (int row = 0; row < 7; ++row)
            QVERIFY2(days->rowViewportPosition(row) + days->rowHeight(row) <= days->viewport()->height(),
                     qPrintable(QStringLiteral("panel %1 high: row %2 ends at %3 of %4")
                                    .arg(m_panel->height()).arg(row)
                                    .arg(days->rowViewportPosition(row) + days->rowHeight(row))
                                    .arg(days->viewport()->height())));
    }
    m_panel->hide();
}

void TestDevRecordSearchWidget::calendarFollowsTheDay_data()
{
    QTest::addColumn<QDate>("chosen"); // the day the operator picked before midnight; none: today kept
    QTest::addColumn<int>("turnPages"); // months the operator paged back
    QTest::addColumn<QDate>("selected");
    QTest::addColumn<QDate>("page");
    // Midnight falls between two months, so the selected day and the page shown both have to move.
    const QDate loginDay(2026, 3, 31), newDay(2026, 4, 1);
    QTest::newRow("today kept, into the next month") << QDate() << 0 << newDay << newDay;
    // With 20 March picked, both the selection and the March page stay as they were. Only the gray
    // mark moves.
    QTest::newRow("another day chosen") << QDate(2026, 3, 20) << 0 << QDate(2026, 3, 20) << loginDay;
    // The selection moves to 1 April although February is on show, and the page stays at February.
    QTest::newRow("today kept, page turned back") << QDate() << 1 << newDay << QDate(2026, 2, 1);
}

void TestDevRecordSearchWidget::calendarFollowsTheDay()
{
    // The panel is made at login and lives on: after midnight, a search by an operator who kept today is of the new
    // day, and the gray marks the new day. A day the operator picked, or a page turned to, stays.
    QFETCH(QDate, chosen);
    QFETCH(int, turnPages);
    QFETCH(QDate, selected);
    QFETCH(QDate, page);
    const QDate loginDay(2026, 3, 31), newDay(2026, 4, 1);
    // The clock is set before the panel is made, because the panel takes its first selected day
    // when it is built.
    CFakeDay clock(QDateTime(loginDay, QTime(23, 59, 50)));
    // The panel from init was built on the real day. The new one takes its place in m_panel, so
    // cleanup deletes it.
    delete m_panel;
    m_panel = new CDevRecordSearchWidget;
    m_panel->AddDevice(1);
    auto *calendar = m_panel->findChild<QCalendarWidget *>("m_calendar");
    QCOMPARE(calendar->selectedDate(), loginDay);
    QCOMPARE(HighlightedDay(calendar), loginDay.day()); // in the panel's locale, whose weeks start on Sunday
    QCOMPARE(calendar->dateTextFormat(loginDay).background().color(), QColor(Qt::gray));
    if (chosen.isValid())
        calendar->setSelectedDate(chosen);
    for (int i = 0; i < turnPages; ++i)
        calendar->showPreviousMonth();

    // Twenty seconds later, but on the next day.
    QVERIFY(clock.MoveTo(QDateTime(newDay, QTime(0, 0, 10))));

    // The old mark has to be taken off as well, or two days would look like today.
    QCOMPARE(calendar->dateTextFormat(loginDay).background().style(), Qt::NoBrush);
    QCOMPARE(calendar->dateTextFormat(newDay).background().color(), QColor(Qt::gray));
    QCOMPARE(calendar->selectedDate(), selected);
    // With February on show and 1 April selected, the months differ and no day is highlighted.
    // With 20 March on the March page, it is 20.
    QCOMPARE(HighlightedDay(calendar), page.month() == selected.month() ? selected.day() : 0); // 0: not on the page
    QCOMPARE(calendar->yearShown(), page.year());
    QCOMPARE(calendar->monthShown(), page.month());
    Check(1, 2);
    m_panel->findChild<QAbstractButton *>("m_btnSearch")->click();
    QCOMPARE(Posted().size(), 1);
    // The start box still shows 00:00:00, so the query has to begin at midnight of the day the
    // calendar ended up with.
    QCOMPARE(qint64(Stored(Posted()[0]).nStart), QDateTime(selected, QTime(0, 0, 0)).toSecsSinceEpoch());
}

void TestDevRecordSearchWidget::timeBoxesTakeTypedDigits_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("atEnd"); // clicked at the text's end rather than its start
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QTime>("expected");
    // The six digits fill hours, minutes and seconds in turn, without a colon or an arrow key
    // between them.
    QTest::newRow("start, whole time") << "m_timeBeg" << false << "093015" << QTime(9, 30, 15);
    QTest::newRow("start, one digit") << "m_timeBeg" << false << "7" << QTime(7, 0, 0);
    // Clicked at the right edge, the digits go to the seconds only: 23:59:59 becomes 23:59:05.
    QTest::newRow("end, seconds") << "m_timeEnd" << true << "05" << QTime(23, 59, 5);
}

void TestDevRecordSearchWidget::timeBoxesTakeTypedDigits()
{
    // Clicked into (no section selected), a box takes the digits typed, as after Tab.
    QFETCH(QString, box);
    QFETCH(bool, atEnd);
    QFETCH(QString, typed);
    QFETCH(QTime, expected);
    m_panel->show();
    // Mouse clicks and focus need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_panel));
    auto *edit = m_panel->findChild<QTimeEdit *>(box);
    QLineEdit *text = edit->findChild<QLineEdit *>();
    // Two pixels inside the left or right edge, which puts the cursor before the hours or after
    // the seconds.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(atEnd ? text->width() - 2 : 2, text->height() / 2));
    // Makes sure of the case meant here. With a section already selected, typing would replace it
    // and prove nothing.
    QVERIFY(!text->hasSelectedText());
    QTest::keyClicks(edit, typed);
    // Losing the focus ends the editing, so an unfinished entry such as a lone 7 becomes 07:00:00.
    edit->clearFocus();
    QCOMPARE(edit->time(), expected);
    m_panel->hide();
}

void TestDevRecordSearchWidget::clickInRunShowsOrClears()
{
    QSignalSpy cleared(m_panel, &CDevRecordSearchWidget::sig_ClearResult);
    QSignalSpy shown(m_panel, &CDevRecordSearchWidget::sig_chanelListChange);
    m_panel->findChild<QCheckBox *>("m_checkMulti")->setChecked(true);
    Check(1, 0);
    Check(1, 4);
    m_panel->findChild<QAbstractButton *>("m_btnSearch")->click();
    auto *tree = m_panel->findChild<QTreeWidget *>("m_deviceTree");
    // Emits the tree's signal directly, which runs the panel's slot without the place of the row
    // on the screen mattering.
    tree->itemClicked(Channel(1, 4), 0); // selected, not posted yet
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(shown.size(), 0);
    tree->itemClicked(Channel(1, 0), 0); // searched
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0][0].toLongLong(), 1LL);
    QCOMPARE(shown[0][1].toInt(), 0);
    // The span is the whole day, as the time boxes were left at 00:00:00 and 23:59:59.
    QCOMPARE(shown[0][2].toDateTime(), QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)));
    QCOMPARE(shown[0][3].toDateTime(), QDateTime(QDate(2026, 1, 1), QTime(23, 59, 59)));
    // The key is the one posted for this channel, so the receiver can fetch exactly its rows.
    QCOMPARE(shown[0][4].toInt(), Posted()[0].param[0]);
    QCOMPARE(m_panel->SelectedChannels().size(), 2); // a click on a selected channel keeps it

    // The result frame asks again: the current item's results.
    m_panel->slot_ShowLastQueryResult();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[1][4].toInt(), Posted()[0].param[0]);
}

void TestDevRecordSearchWidget::treeNamesAndDuplicates()
{
    auto *tree = m_panel->findChild<QTreeWidget *>("m_deviceTree");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *top = tree->topLevelItem(0);
    QCOMPARE(top->text(0), QString("Root"));
    QCOMPARE(top->data(0, 35).toInt(), 0);
    QCOMPARE(top->data(0, 33).toInt(), 0);
    QCOMPARE(tree->headerItem()->text(0), T("Playback.DevName"));

    int devices = 0;
    QTreeWidgetItemIterator it(tree);
    QStringList names;
    for (; *it; ++it)
        if ((*it)->data(0, 35).toInt() == 1) {
            ++devices;
            names << (*it)->text(0);
            // The item's own type, which is not the number in role 35: a device has type 0 and
            // role 1, a channel type 1 and role 2.
            QCOMPARE((*it)->type(), 0);
        }
    QCOMPARE(devices, 4); // device 5's group chain cannot be made
    QVERIFY(names.contains("127.0.0.12")); // no name: the address
    // Device 1 is there already and the store has no device 77, so neither call may add a row.
    m_panel->AddDevice(1);
    m_panel->AddDevice(77);
    int again = 0;
    for (QTreeWidgetItemIterator i(tree); *i; ++i)
        again += (*i)->data(0, 35).toInt() == 1;
    // Still the same four devices as before the two calls.
    QCOMPARE(again, 4);

    QTreeWidgetItem *dvr = Channel(1, 0)->parent();
    QCOMPARE(dvr->childCount(), 8);
    for (int n = 0; n < 8; ++n) {
        QTreeWidgetItem *ch = dvr->child(n);
        // The text counts from 1 and the role from 0, so the first row reads as channel 1 but
        // carries 0. Device 1 was given no names, so all its rows are numbered.
        QCOMPARE(ch->text(0), T("Playback.Channel") + QString::number(n + 1));
        QCOMPARE(ch->type(), 1);
        QCOMPARE(ch->data(0, 33).toInt(), n);
        QCOMPARE(ch->data(0, 34).toInt(), 1);
        QCOMPARE(ch->data(0, 35).toInt(), 2);
        QVERIFY(tree->itemWidget(ch, 1));
    }

    // A device with more channels than its name table: named ones by the table, the rest by number.
    QTreeWidgetItem *big = Channel(3, 0)->parent();
    QCOMPARE(big->childCount(), 40);
    QCOMPARE(big->child(0)->text(0), QString("Cam 1"));
    // The last entry of the name table. The row after it falls back to a numbered text.
    QCOMPARE(big->child(KOVO_NAME_CHANNELS - 1)->text(0), QString("Cam %1").arg(KOVO_NAME_CHANNELS));
    for (int n = KOVO_NAME_CHANNELS; n < 40; ++n)
        QCOMPARE(big->child(n)->text(0), T("Playback.Channel") + QString::number(n + 1));
}

void TestDevRecordSearchWidget::removeDeviceChains()
{
    auto *tree = m_panel->findChild<QTreeWidget *>("m_deviceTree");
    // Without it each check would replace the one before, and no selection would be left to show
    // which channels a removal takes out.
    m_panel->findChild<QCheckBox *>("m_checkMulti")->setChecked(true);
    Check(6, 0);
    Check(1, 1);
    Check(2, 0);
    // The group row stays valid after the first removal because device 1 is still in it. It goes
    // with the second, so the checks after that start again from the top item.
    QTreeWidgetItem *inner = Channel(1, 0)->parent()->parent();
    QCOMPARE(inner->text(0), QString("Inner"));

    // Beside a second device only the device goes, with its channels out of the selection.
    m_panel->RemoveDevice(6, 1);
    QVERIFY(!Channel(6, 0));
    QCOMPARE(inner->childCount(), 1);
    QCOMPARE(m_panel->SelectedChannels(), (QList<QPair<int, int>>({{1, 1}, {2, 0}})));

    // The only device below single-child groups: the chain goes, not the top item.
    m_panel->RemoveDevice(1, 1);
    QVERIFY(!Channel(1, 0));
    QCOMPARE(tree->topLevelItemCount(), 1);
    // Inner held only device 1 and Outer held only Inner, so both go. Root stays, with Side as its
    // one remaining child.
    QTreeWidgetItem *top = tree->topLevelItem(0);
    QCOMPARE(top->childCount(), 1);
    QCOMPARE(top->child(0)->text(0), QString("Side"));
    QCOMPARE(m_panel->SelectedChannels(), (QList<QPair<int, int>>({{2, 0}})));
    m_panel->RemoveDevice(1, 1); // gone already: nothing happens
    QCOMPARE(top->childCount(), 1);

    // Its channels come back when it is added again, and can be chosen.
    m_panel->AddDevice(1);
    Check(1, 7);
    // Channel 0 of device 2 stayed selected all along, and channel 7 joins it. The removed channel
    // 1 does not come back with its device.
    QCOMPARE(m_panel->SelectedChannels().size(), 2);
}

void TestDevRecordSearchWidget::timePlayList_data()
{
    QTest::addColumn<bool>("multi");
    QTest::addColumn<int>("searched"); // how many of the three selected channels have results
    QTest::addColumn<int>("selected");
    QTest::addColumn<QTime>("from");
    QTest::addColumn<int>("filled");
    QTest::addColumn<bool>("sync");
    QTest::addColumn<QString>("tip");
    // All three selected channels have results, so each gets an entry and they can play in step.
    QTest::newRow("three searched") << true << 3 << 3 << QTime(8, 0) << 3 << true << "";
    QTest::newRow("one of three searched") << true << 1 << 3 << QTime(8, 0) << 1 << false << "";
    QTest::newRow("none searched") << true << 0 << 3 << QTime(8, 0) << 0 << false
                                   << "Tip.Please make sure you have searched the record!";
    // Nothing is filled, yet the flag is expected to be true, as it is for the wrong time below.
    // With channels selected but none searched it is false.
    QTest::newRow("none selected") << true << 0 << 0 << QTime(8, 0) << 0 << true << "Tip.Please select channel to play!";
    QTest::newRow("play-from at the end") << true << 3 << 3 << QTime(23, 59, 59) << 0 << true
                                          << "Tip.The set time is error!";
    // One channel has no other to keep in step with, so the flag is false although the list is
    // complete.
    QTest::newRow("single channel") << false << 1 << 1 << QTime(8, 0) << 1 << false << "";
}

void TestDevRecordSearchWidget::timePlayList()
{
    QFETCH(bool, multi);
    QFETCH(int, searched);
    QFETCH(int, selected);
    QFETCH(QTime, from);
    QFETCH(int, filled);
    QFETCH(bool, sync);
    QFETCH(QString, tip);
    CPlaybackSessionRegistry *reg = CPlaybackSessionRegistry::GetInstance();
    m_panel->findChild<QCheckBox *>("m_checkMulti")->setChecked(multi);
    const int chosen[3][2] = {{1, 6}, {2, 2}, {3, 30}};
    for (int i = 0; i < selected; ++i)
        Check(chosen[i][0], chosen[i][1]);
    // Results filed under keys of their own; the first `searched` channels (counted from the last) have some.
    std::vector<int> keys;
    for (int i = 0; i < searched; ++i) {
        // Counts back from the last channel chosen: with one of three searched, c is 2 and only
        // channel 30 of device 3 has rows.
        const int c = selected - 1 - i;
        RecordQuery q{};
        q.nTag = chosen[c][0];
        q.nChannel = chosen[c][1];
        const int key = 900000 + i;
        // The query record is filed along with the result, as it names the device and the channel
        // the rows belong to.
        reg->SetQuery(key, &q);
        RecordRow row{};
        row.nTag = q.nTag;
        row.byChannel = quint8(q.nChannel);
        VG_Record_Result_Info set;
        set.TotalCount = 1;
        set.Rows = CopyRecordRows(&row, 1);
        reg->SetQueryResult(key, &set);
        keys.push_back(key);
    }
    TimePlaybackInfo entries[4];
    // Starts as the opposite of what is expected, so the check fails if the panel never writes the
    // flag.
    bool synchronised = !sync;
    QCOMPARE(m_panel->GetTimePlayList(entries, from.hour(), from.minute(), from.second(), &synchronised), filled);
    QCOMPARE(synchronised, sync);
    if (tip.isEmpty()) {
        QVERIFY(m_tips.isEmpty());
    } else {
        QCOMPARE(m_tips.size(), 1);
        QCOMPARE(m_tips[0].text, CInitLanguage::Translate(tip));
    }
    const QDateTime day(QDate(2026, 1, 1), QTime(0, 0));
    for (int i = 0; i < filled; ++i) {
        // Channels without results leave no gap. With one of three searched, entry 0 is chosen[2],
        // as 3 - 1 + 0 is 2.
        const int c = selected - filled + i; // searched channels, in selection order
        QCOMPARE(entries[i].DevID, chosen[c][0]);
        QCOMPARE(entries[i].Channel, chosen[c][1]);
        QCOMPARE(qint64(entries[i].DayStart), day.toSecsSinceEpoch());
        // For 08:00 this is midnight plus 28800 seconds.
        QCOMPARE(qint64(entries[i].PlayStart), day.toSecsSinceEpoch() + QTime(0, 0).secsTo(from));
        // The end is 23:59:59 of the day, from the end box and not from the time given to the
        // call.
        QCOMPARE(qint64(entries[i].PlayEnd), day.toSecsSinceEpoch() + 86399);
        QCOMPARE(entries[i].SessionKey, 0);
    }
    // The registry outlives the panel. Results left in it would be found by the next row, and none
    // searched would then fail.
    for (int key : keys) {
        reg->RemoveQueryResult(key);
        reg->RemoveQuery(key);
    }
}

// The playback window calls PostNextQuery, GetSearchKey and EnableSearch on its result loop while the GUI thread
// starts new runs: no torn run, and the button is only ever touched on the GUI thread.
void TestDevRecordSearchWidget::resultLoopCallsAreSafe()
{
    m_panel->findChild<QCheckBox *>("m_checkMulti")->setChecked(true);
    // Four channels, the most a selection keeps, so that most of a run is still to be posted when
    // Query is pressed again.
    for (int c = 0; c < 4; ++c)
        Check(1, c);
    auto *query = m_panel->findChild<QAbstractButton *>("m_btnSearch");
    // A run exists before the thread starts, so its first calls already find one to work on.
    query->click();
    std::atomic<bool> stop{false};
    std::atomic<int> badKeys{0};
    std::thread loop([&] {
        while (!stop.load()) {
            // Posts through the poster on this thread, while the clicks below post from the GUI
            // thread.
            m_panel->PostNextQuery();
            const int key = m_panel->GetSearchKey(0, false);
            if (key < 0)
                ++badKeys;
            m_panel->CurrentSearchKey();
            m_panel->EnableSearch(true);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i) {
        query->click();
        // Lets work queued for the GUI thread by the loop, such as enabling the button, run
        // between two presses.
        QCoreApplication::processEvents();
    }
    stop = true;
    // The thread uses the panel, so it has to be finished before the checks and before cleanup
    // deletes the panel.
    loop.join();
    // Delivers what the loop queued just before it stopped, so the state of the button below is
    // the final one.
    QCoreApplication::processEvents();
    QCOMPARE(badKeys.load(), 0);
    QVERIFY(query->isEnabled());
    // Every posted key names a stored query of device 1.
    for (const MdlMessage &m : Posted().mid(Posted().size() - 4)) {
        // A torn run would show as a record of another device, or as a record whose own key
        // differs from the one in the request.
        const RecordQuery q = Stored(m);
        QCOMPARE(q.nTag, 1);
        QCOMPARE(KeyOf(q), m.param[0]);
    }
}

QTEST_MAIN(TestDevRecordSearchWidget)
#include "tst_devrecordsearchwidget.moc"

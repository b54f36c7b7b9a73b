// The record search result list: rows of device and local searches, checking, playing in series, viewing a
// picture, handing download tasks on, and switching between the two sources.
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "playback/downloadtask.h"
#include "playback/opratingcell.h"
#include "playback/playbacksessionregistry.h"
#include "playback/playbacktips.h"
#include "playback/searchresultframe.h"
#include "storefixture.h"
#include "../statewait.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

namespace {


// 08:00:00 local time of a day, plus minutes.
qint32 At(int minutes)
{
    // Half-hour steps make the results easy to read: At(60) is 09:00 on the same day. The day is
    // built in local time, so a text such as 08:00:00 can be expected in whatever time zone the
    // test runs.
    return qint32(QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::LocalTime).toSecsSinceEpoch()) + minutes * 60;
}

// The index is written into the times, the size and the name, so a row can be recognised after it
// has passed through the frame. Index 2 gives 09:00 to 09:30, size 1048578 and "file2".
RecordRow MakeRow(int device, int channel, int index, bool local, bool picture = false)
{
    RecordRow r;
    // Clears the fields that are not set below, so no indeterminate bytes travel with the row. It
    // has to come before the assignments.
    std::memset(&r, 0, sizeof r);
    r.nTag = device;
    r.byZero = local ? 1 : 0;
    r.byTypeAbove10 = picture ? 1 : 0;
    r.byChannel = quint8(channel);
    r.nStart = At(index * 30);
    r.nEnd = At(index * 30 + 30);
    r.nFileSize = 1048576 + index;
    qsnprintf(r.szFileName, sizeof r.szFileName, "file%d", index);
    return r;
}

// The set outlives the vector it is made from, since DeviceSet and LocalSet return it as their own
// vector dies. Rows therefore must not point into the vector.
VG_Record_Result_Info MakeSet(const std::vector<RecordRow> &rows)
{
    VG_Record_Result_Info info;
    info.TotalCount = int(rows.size());
    info.Rows = CopyRecordRows(rows.data(), int(rows.size()));
    return info;
}

// Rows of device 1, half an hour apart. Channels count from 0 here and from 1 on the labels, so
// the default channel 1 is expected as "Lobby:2".
VG_Record_Result_Info DeviceSet(int count, int channel = 1)
{
    std::vector<RecordRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(MakeRow(1, channel, i, false));
    return MakeSet(rows);
}

// Local rows carry device 2 and channel 0, so a mix-up with a device set shows in the device
// number as well as in the local flag.
VG_Record_Result_Info LocalSet(int count)
{
    std::vector<RecordRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(MakeRow(2, 0, i, true));
    return MakeSet(rows);
}

// Expected texts go through the same translation as the program's own, so the comparisons do not
// depend on the language loaded.
QString T(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

} // namespace

// Each test function runs on a frame of its own, made in init and dropped in cleanup. What the
// frame hands out is gathered in m_tips and m_tasks, while the device store and the tip hook are
// set up once for the whole run.
class TestSearchResultFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deviceAndLocalRows();
    void multiChannelChecking();
    void playSelectedInTableOrder();
    void singlePlayLinkTakesItsRow();
    void pictureViewOnlyOnce();
    void nothingChecked_data();
    void nothingChecked();
    void downloadTasks();
    void refusedTaskIsFreed();
    void sourceSwitching();
    void emptySetClearsTheTable();
    void unknownDeviceKeepsHeader();
    void rowsOutliveTheirSet();
    void rowsArriveQueuedFromTheResultLoop();

private:
    QTableWidget *Table() const { return m_frame->findChild<QTableWidget *>("m_tableWidget"); }
    QString Label(const char *name) const { return m_frame->findChild<QLabel *>(name)->text(); }
    // Setting the state from code does not emit cellClicked, so the signal is sent by hand.
    // Without it the frame would miss the click, and the one-row-at-a-time rule in
    // multiChannelChecking would not be exercised.
    void Check(int row, bool on = true)
    {
        Table()->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        emit Table()->cellClicked(row, 0);
    }
    // Null when the row has no widget in column 2 or one of another class, so a test that uses the
    // result relies on the row being there.
    COpratingCell *Cell(int row) const { return qobject_cast<COpratingCell *>(Table()->cellWidget(row, 2)); }

    QTemporaryDir m_dir;
    std::unique_ptr<CSearchResultFrame> m_frame;
    QStringList m_tips;
    // Tasks the sink has accepted belong to the test from then on, and cleanup deletes them.
    QList<DownloadTask *> m_tasks;
    // When false, the sink refuses a task and so leaves it with the frame.
    bool m_takeTasks = true;
};

void TestSearchResultFrame::initTestCase()
{
    using namespace storefixture;
    // The second device has no name on purpose: its label has to fall back to the address, as
    // deviceAndLocalRows checks.
    QVERIFY(LoadStore(m_dir.filePath("admin"), Device(1, "Lobby", "127.0.0.11", 4, 0, 0) + Device(2, "", "127.0.0.12", 4, 0, 0),
                      RootGroup()));
    // Tips are recorded instead of being shown, so no dialog can hold up the run. A failing
    // QCOMPARE in here leaves just the lambda: the test is marked as failed, the text is not
    // recorded, and the test function itself carries on.
    PlaybackTips::SetShower([this](const QString &text, const QString &title) {
        QCOMPARE(title, T("System.Prompt"));
        m_tips << text;
    });
}

void TestSearchResultFrame::init()
{
    m_frame = std::make_unique<CSearchResultFrame>();
    // The return value settles who owns the task: true hands it to the test, false leaves it with
    // the frame.
    m_frame->SetDownloadSink([this](DownloadTask *task) {
        if (!m_takeTasks)
            return false;
        m_tasks << task;
        return true;
    });
    m_tips.clear();
    m_takeTasks = true;
}

void TestSearchResultFrame::cleanup()
{
    // The frame goes before the tasks, so it is no longer alive while tasks it has handed out are
    // being deleted.
    m_frame.reset();
    qDeleteAll(m_tasks);
    m_tasks.clear();
}

void TestSearchResultFrame::deviceAndLocalRows()
{
    // A child widget counts as visible only while its parents are shown. Without this call the
    // check that the download button is visible would fail, and the later check that it is hidden
    // would prove nothing.
    m_frame->show();
    // The last argument is the source, 0 for the device and 1 for local files, the same numbers
    // that Source and ShowSource use.
    m_frame->slot_onSearched(1, 1, "2024.03.05 00:00:00-2024.03.05 23:59:59", 0);
    m_frame->slot_InsertRecords(DeviceSet(3));
    QCOMPARE(Table()->rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(Table()->item(i, 0)->text(), QString::number(i + 1));
        QCOMPARE(Table()->item(i, 0)->checkState(), Qt::Unchecked);
        QVERIFY(Cell(i)->PlayLink());
        QVERIFY(Cell(i)->DownloadLink());
        QCOMPARE(Cell(i)->PlayLink()->text(), T("Playback.Play"));
    }
    QCOMPARE(Table()->item(0, 1)->text(), QString("08:00:00---08:30:00(1048576)"));
    QCOMPARE(Label("m_lbChannel"), QString("Lobby:2"));
    QCOMPARE(Label("m_lbTime"), QString("2024.03.05 00:00:00-2024.03.05 23:59:59"));
    auto *downSelected = m_frame->findChild<QAbstractButton *>("m_btnDownLoad");
    QVERIFY(downSelected->isVisible());

    // A local search on the same frame has to replace the device rows: three rows are expected
    // afterwards, not six.
    m_frame->slot_onSearched(2, 0, "local span", 1);
    m_frame->slot_InsertRecords(LocalSet(3));
    QCOMPARE(Table()->rowCount(), 3);
    QCOMPARE(Label("m_lbChannel"), QString("127.0.0.12:1")); // no name: the address
    QCOMPARE(Label("m_lbSource"), T("Playback.Query Local"));
    for (int i = 0; i < 3; ++i) {
        // Local files offer no download, so the cell has just its play link, and that is aligned
        // to the left.
        QVERIFY(!Cell(i)->DownloadLink());
        QCOMPARE(Cell(i)->layout()->alignment(), Qt::AlignLeft);
    }
    QVERIFY(!downSelected->isVisible());
}

void TestSearchResultFrame::multiChannelChecking()
{
    m_frame->slot_InsertRecords(DeviceSet(5));
    // With the flag on, checking a row unchecks the one before it: after rows 0 and 1 are clicked,
    // only row 1 stays checked.
    m_frame->slot_onMultiChecked(true);
    Check(0);
    Check(1);
    QCOMPARE(Table()->item(0, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(Table()->item(1, 0)->checkState(), Qt::Checked);

    m_frame->slot_onMultiChecked(false);
    Check(3);
    QCOMPARE(Table()->item(1, 0)->checkState(), Qt::Checked); // without the flag rows add up
    // Rows 1 and 3 are both checked at this point. Turning the flag back on has to cut them down
    // to a single row, and row 1 is the one that stays.
    m_frame->slot_onMultiChecked(true);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(Table()->item(i, 0)->checkState(), i == 1 ? Qt::Checked : Qt::Unchecked);

    // Select all is not held to the single row, although the flag is still on.
    m_frame->slot_onSelectAll(true);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(Table()->item(i, 0)->checkState(), Qt::Checked);
    m_frame->slot_onTableCellClick(-1, 0); // ignored
    QCOMPARE(Table()->item(4, 0)->checkState(), Qt::Checked);
}

void TestSearchResultFrame::playSelectedInTableOrder()
{
    QSignalSpy played(m_frame.get(), &CSearchResultFrame::sig_startfilePlayback);
    m_frame->show();
    m_frame->slot_InsertRecords(DeviceSet(3, 2));
    // Row 2 is checked before row 0, so a series built in click order would come out reversed.
    Check(2);
    Check(0);
    m_frame->slot_PlayAll();
    QCOMPARE(played.count(), 1);
    const Series_Play_Info_t info = played.at(0).at(0).value<Series_Play_Info_t>();
    // The size is compared first because a failed QCOMPARE leaves the test, which keeps the
    // indexing below within the list.
    QCOMPARE(int(info.Files.size()), 2);
    QCOMPARE(info.Files[0].nStart, At(0));
    QCOMPARE(info.Files[1].nStart, At(60));
    QCOMPARE(info.DevID, 1);
    QCOMPARE(info.Channel, 2);
    QCOMPARE(info.IsLocal, 0);
    QVERIFY(!info.ViewOnly);
    // Starting a series hides the frame, which was shown above so that this check means something.
    QVERIFY(!m_frame->isVisible());
    QVERIFY(m_tips.isEmpty());
}

void TestSearchResultFrame::singlePlayLinkTakesItsRow()
{
    QSignalSpy played(m_frame.get(), &CSearchResultFrame::sig_startfilePlayback);
    m_frame->slot_InsertRecords(LocalSet(3));
    Check(0); // the link plays its own row, checked or not
    // click() runs the connected slots before it returns, so the signal can be counted at once.
    Cell(2)->PlayLink()->click();
    QCOMPARE(played.count(), 1);
    const Series_Play_Info_t info = played.at(0).at(0).value<Series_Play_Info_t>();
    QCOMPARE(int(info.Files.size()), 1);
    QCOMPARE(QByteArray(info.Files[0].szFileName), QByteArray("file2"));
    QCOMPARE(info.IsLocal, 1);
    QCOMPARE(info.DevID, 2);
}

void TestSearchResultFrame::pictureViewOnlyOnce()
{
    std::vector<RecordRow> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(MakeRow(1, 0, i, false, true));
    QSignalSpy played(m_frame.get(), &CSearchResultFrame::sig_startfilePlayback);
    m_frame->show();
    m_frame->slot_InsertRecords(MakeSet(rows));
    Check(1);
    Check(2);
    m_frame->slot_PlayAll();
    // Viewing leaves the rows checked, so a second call sends the same picture again, this time
    // under a new session key.
    m_frame->slot_PlayAll();
    QCOMPARE(played.count(), 2);
    const Series_Play_Info_t first = played.at(0).at(0).value<Series_Play_Info_t>();
    const Series_Play_Info_t second = played.at(1).at(0).value<Series_Play_Info_t>();
    // Rows 1 and 2 are both checked, yet a view takes a single picture, the first in table order.
    QCOMPARE(int(first.Files.size()), 1);
    QCOMPARE(QByteArray(first.Files[0].szFileName), QByteArray("file1"));
    QVERIFY(first.ViewOnly);
    QVERIFY(first.IsPicture);
    QVERIFY(first.SessionKey != 0);
    QVERIFY(second.SessionKey != first.SessionKey);
    // Unlike playing a series, viewing a picture leaves the result list open.
    QVERIFY(m_frame->isVisible());
}

void TestSearchResultFrame::nothingChecked_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("pictures");
    QTest::newRow("play selected") << false << false;
    QTest::newRow("view picture") << false << true;
    QTest::newRow("download selected") << true << false;
}

void TestSearchResultFrame::nothingChecked()
{
    QFETCH(bool, download);
    QFETCH(bool, pictures);
    std::vector<RecordRow> rows;
    for (int i = 0; i < 2; ++i)
        rows.push_back(MakeRow(1, 0, i, false, pictures));
    m_frame->slot_InsertRecords(MakeSet(rows));
    QSignalSpy played(m_frame.get(), &CSearchResultFrame::sig_startfilePlayback);
    if (download)
        m_frame->slot_DownAll();
    else
        m_frame->slot_PlayAll();
    // With no row checked, each of the three cases must send nothing, make no task and give
    // exactly one tip.
    QCOMPARE(played.count(), 0);
    QCOMPARE(m_tasks.size(), 0);
    QCOMPARE(m_tips, QStringList({T("Tip.Please select one record!")}));
}

void TestSearchResultFrame::downloadTasks()
{
    m_frame->slot_InsertRecords(DeviceSet(4, 3));
    Check(1);
    Check(3);
    m_frame->slot_DownAll();
    QCOMPARE(m_tasks.size(), 2);
    // Two tasks are handed over by one call, but the user is told once.
    QCOMPARE(m_tips, QStringList({T("Tip.Insert to the download list!")}));
    for (int i = 0; i < 2; ++i) {
        const DownloadTask *task = m_tasks[i];
        QVERIFY(task->ByFile);
        QCOMPARE(task->Kind, 2);
        QCOMPARE(task->DevID, 1);
        QCOMPARE(task->Channel, 3);
        // The task's own time span stays zero, as the times come with its single row.
        QCOMPARE(task->StartTime, 0);
        QCOMPARE(task->EndTime, 0);
        QCOMPARE(task->SessionKey, 0);
        QCOMPARE(task->Status, 0);
        QCOMPARE(int(task->Rows.size()), 1);
        // Checked rows 1 and 3 become tasks 0 and 1: i = 0 gives minute 30 and i = 1 gives minute
        // 90.
        QCOMPARE(task->Rows[0].nStart, At((i * 2 + 1) * 30));
    }
    m_tips.clear();
    Cell(0)->DownloadLink()->click();
    QCOMPARE(m_tasks.size(), 3);
    QCOMPARE(m_tasks[2]->Rows[0].nStart, At(0));
    QCOMPARE(m_tips, QStringList({T("Tip.Insert to the download list!")}));
}

void TestSearchResultFrame::refusedTaskIsFreed()
{
    // A refused task is the frame's to free (a leak shows under the sanitizers).
    m_takeTasks = false;
    m_frame->slot_InsertRecords(DeviceSet(2));
    m_frame->slot_btnDown(1);
    QCOMPARE(m_tasks.size(), 0);
    // With no sink at all there is nobody to take the task, which has to end like a refusal. Both
    // attempts still give a tip.
    m_frame->SetDownloadSink(nullptr);
    m_frame->slot_btnDown(0);
    QCOMPARE(m_tips.size(), 2);
}

void TestSearchResultFrame::sourceSwitching()
{
    QSignalSpy again(m_frame.get(), &CSearchResultFrame::sig_ShowDevQueryResult);
    m_frame->slot_onSearched(1, 0, "device span", 0);
    m_frame->slot_InsertRecords(DeviceSet(2));
    m_frame->slot_onSearched(2, 3, "local span", 1);
    m_frame->slot_InsertRecords(LocalSet(3));
    QCOMPARE(m_frame->Source(), 1);

    // Going back to the device source empties the table and asks for its result again through the
    // signal. The labels of the last device search return at once.
    m_frame->ShowSource(0);
    QCOMPARE(Table()->rowCount(), 0);
    QCOMPARE(again.count(), 1);
    QCOMPARE(Label("m_lbSource"), T("Playback.Query Device"));
    QCOMPARE(Label("m_lbChannel"), QString("Lobby:1"));
    QCOMPARE(Label("m_lbTime"), QString("device span"));
    m_frame->ShowSource(0); // no change: nothing asked again
    QCOMPARE(again.count(), 1);

    // Local rows come back without a new slot_InsertRecords and without another request, so the
    // frame has to hold on to them itself.
    m_frame->ShowSource(1);
    QCOMPARE(Table()->rowCount(), 3);
    QCOMPARE(Label("m_lbSource"), T("Playback.Query Local"));
    QCOMPARE(Label("m_lbChannel"), QString("127.0.0.12:4"));
    QCOMPARE(Label("m_lbTime"), QString("local span"));
    QVERIFY(!Cell(0)->DownloadLink());

    // A channel list change shows its labels without keeping them.
    m_frame->slot_chanelListChange(1, 2, QDateTime(QDate(2024, 3, 5), QTime(1, 2, 3)),
                                   QDateTime(QDate(2024, 3, 5), QTime(4, 5, 6)), 7);
    QCOMPARE(Label("m_lbChannel"), QString("Lobby:3"));
    QCOMPARE(Label("m_lbTime"), QString("2024.03.05 01:02:03-2024.03.05 04:05:06"));
    // Channel 2 was merely displayed by the list change, so switching the source brings back
    // channel 0 of the last search, shown as "Lobby:1".
    m_frame->ShowSource(0);
    QCOMPARE(Label("m_lbChannel"), QString("Lobby:1"));
}

void TestSearchResultFrame::emptySetClearsTheTable()
{
    QSignalSpy played(m_frame.get(), &CSearchResultFrame::sig_startfilePlayback);
    m_frame->slot_InsertRecords(DeviceSet(3, 0));
    m_frame->slot_chanelListChange(1, 1, QDateTime::currentDateTime(), QDateTime::currentDateTime(), 9);
    // A set without rows still counts as a result: it removes the three old rows but leaves the
    // label of the newly chosen channel.
    m_frame->slot_InsertRecords(VG_Record_Result_Info());
    QCOMPARE(Table()->rowCount(), 0);
    QCOMPARE(Label("m_lbChannel"), QString("Lobby:2"));
    m_frame->slot_btnPlay(0); // the last channel's rows are gone: nothing to play
    QCOMPARE(played.count(), 0);
    QCOMPARE(m_tips, QStringList({T("Tip.Please select one record!")}));
}

void TestSearchResultFrame::unknownDeviceKeepsHeader()
{
    m_frame->slot_onSearched(1, 0, "kept", 0);
    // Device 77 is not in the store, so the call must leave both labels as the search before it
    // set them.
    m_frame->slot_onSearched(77, 5, "other", 1);
    QCOMPARE(Label("m_lbChannel"), QString("Lobby:1"));
    QCOMPARE(Label("m_lbTime"), QString("kept"));
}

void TestSearchResultFrame::rowsOutliveTheirSet()
{
    // The registry lets a device set go when the next search starts; the table must not read it after.
    CPlaybackSessionRegistry *registry = CPlaybackSessionRegistry::GetInstance();
    {
        // This set dies at the end of its block, so the registry has to keep the rows by itself
        // for the read that follows.
        VG_Record_Result_Info filed = DeviceSet(3, 1);
        QCOMPARE(registry->SetQueryResult(4242, &filed), 0);
    }
    {
        VG_Record_Result_Info read;
        QCOMPARE(registry->GetQueryResult(4242, &read), 0);
        m_frame->slot_InsertRecords(read);
    }
    // Both local sets and the registry's entry are gone after this, so whatever the frame plays
    // below has to come from rows it holds itself.
    QCOMPARE(registry->RemoveQueryResult(4242), 0);
    QSignalSpy played(m_frame.get(), &CSearchResultFrame::sig_startfilePlayback);
    Check(2);
    m_frame->slot_PlayAll();
    QCOMPARE(played.count(), 1);
    const Series_Play_Info_t info = played.at(0).at(0).value<Series_Play_Info_t>();
    QCOMPARE(QByteArray(info.Files[0].szFileName), QByteArray("file2"));
    QCOMPARE(m_frame->RowAt(1)->nFileSize, 1048577);
}

void TestSearchResultFrame::rowsArriveQueuedFromTheResultLoop()
{
    // The set is built and destroyed on the other thread. A queued call keeps a copy of its
    // argument until the frame's own thread handles it, which requires the type to be known to
    // Qt's meta-type system.
    std::thread loop([this] {
        QMetaObject::invokeMethod(m_frame.get(), "slot_InsertRecords", Qt::QueuedConnection,
                                  Q_ARG(VG_Record_Result_Info, DeviceSet(2)));
    });
    // After the join the call has been posted but not yet run, because this thread has not
    // returned to its event loop. Hence the wait for the rows instead of a direct comparison.
    loop.join();
    WAIT_COMPARE(Table()->rowCount(), 2);
    QCOMPARE(Table()->item(1, 1)->text(), QString("08:30:00---09:00:00(1048577)"));
}

QTEST_MAIN(TestSearchResultFrame)
#include "tst_searchresultframe.moc"

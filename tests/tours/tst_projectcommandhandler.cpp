/*
 * Checks which video opens and closes the singleton project command handler issues for given pane
 * states. Before a test runs, init resets the live pane records, empties the call log and gives
 * the handler two callbacks that append text to that log. A test then uses Show to put a record
 * into the state it needs, calls the handler and compares both the return value and the log. The
 * context has to exist before init touches its panes, and it is released after the handler.
 */
#include "core/appcontext.h"
#include "data/playwndinfo.h"
#include "tours/processmonitorproject.h"
#include "tours/projectcommandhandler.h"
#include "tours/xmlchannel.h"

#include <QTemporaryDir>
#include <QtTest>

// The handler on the application context's live pane records, with the
// device handle's open and close written down instead of posted.
class TestProjectCommandHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void instanceLifetime();
    void busyTable_data();
    void busyTable();
    void paneChannelText();
    void openOnlyOnChange_data();
    void openOnlyOnChange();
    void closeChannelLeavesUserPane_data();
    void closeChannelLeavesUserPane();
    void closePanesClosesWhateverIsOpen();

private:
    void Show(int pane, int playState, int openKind, int deviceId, int channel);

    QTemporaryDir m_dir;
    CProjectCommandHandler *m_handler = nullptr;
    // Calls in the order the handler made them, as "open device:channel sStream @pane kKind" or
    // "close @pane kKind".
    QStringList m_calls;
};

void TestProjectCommandHandler::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(m_dir.isValid());
    // Set ahead of the first GetInstance here, so the context comes up with a program folder
    // inside the temporary directory.
    CAppContext::SetProgramFolder(m_dir.path() + QStringLiteral("/bin"));
    QVERIFY(CAppContext::GetInstance());
}

void TestProjectCommandHandler::cleanupTestCase()
{
    CProjectCommandHandler::ReleaseInstance();
    CAppContext::ReleaseInstance();
}

// Qt Test runs this before each test function and before each data row, so no row sees the panes
// or calls of the one before.
void TestProjectCommandHandler::init()
{
    for (int i = 0; i < CAppContext::LivePaneCount; ++i)
        CAppContext::GetInstance()->GetLivePane(i)->ResetPane();
    m_calls.clear();
    // Fetched again for each run because instanceLifetime releases the singleton, which leaves the
    // old pointer unusable.
    m_handler = CProjectCommandHandler::GetInstance();
    m_handler->SetVideoOps({[this](int device, int channel, int stream, int pane, int kind) {
                                m_calls << QStringLiteral("open %1:%2 s%3 @%4 k%5")
                                               .arg(device).arg(channel).arg(stream).arg(pane).arg(kind);
                            },
                            [this](int pane, int kind) { m_calls << QStringLiteral("close @%1 k%2").arg(pane).arg(kind); }});
}

// Writes straight through the record without a range check, so the caller must pass a pane that
// has one (0 to 63).
void TestProjectCommandHandler::Show(int pane, int playState, int openKind, int deviceId, int channel)
{
    CPlayWndInfo *record = CAppContext::GetInstance()->GetLivePane(pane);
    record->playState = playState;
    // Any nonzero play state counts as 1 here: playState 2 also gives state 1.
    record->state = playState ? 1 : 0;
    record->DisplayKind = openKind;
    record->deviceId = deviceId;
    record->channel = channel;
}

void TestProjectCommandHandler::instanceLifetime()
{
    CProjectCommandHandler::ReleaseInstance();
    CProjectCommandHandler::ReleaseInstance(); // none: nothing
    CProjectCommandHandler *first = CProjectCommandHandler::GetInstance();
    QCOMPARE(CProjectCommandHandler::GetInstance(), first);
    QVERIFY(first->GetRunner());
    QCOMPARE(first->GotoPreset(1, 2, 3, 4), 0);
    // A running runner goes with its handler.
    first->GetRunner()->Start();
    QVERIFY(first->GetRunner()->isRunning());
    CProjectCommandHandler::ReleaseInstance();
    CProjectCommandHandler::ReleaseInstance();
}

void TestProjectCommandHandler::busyTable_data()
{
    QTest::addColumn<int>("pane");
    QTest::addColumn<int>("playState");
    QTest::addColumn<int>("openKind");
    QTest::addColumn<bool>("busy");
    QTest::newRow("idle") << 0 << 0 << 0 << false;
    // With playState 0 the pane is free whatever kind an earlier video left in the record.
    QTest::newRow("idle, kind left over") << 5 << 0 << 1 << false;
    // Playing live under kind 3 is the one playing state the table expects to be free; pane 63 is
    // also the last valid index.
    QTest::newRow("live, opened by the tour") << 63 << 1 << 3 << false;
    QTest::newRow("live, opened by the user") << 1 << 1 << 1 << true;
    QTest::newRow("live, alarm pane") << 2 << 1 << 2 << true;
    // The tour's kind 3 does not free a pane whose playState is 2.
    QTest::newRow("paused playback") << 3 << 2 << 3 << true;
    // A pane without a record counts as busy, so it is not taken for one that can be used.
    QTest::newRow("no record below") << -1 << 0 << 0 << true;
    QTest::newRow("no record above") << 64 << 0 << 0 << true;
}

void TestProjectCommandHandler::busyTable()
{
    QFETCH(int, pane);
    QFETCH(int, playState);
    QFETCH(int, openKind);
    QFETCH(bool, busy);
    // Show needs a record to write to, so the rows for panes -1 and 64 go straight to the query.
    if (pane >= 0 && pane < 64)
        Show(pane, playState, openKind, 10, 1);
    QCOMPARE(m_handler->IsPaneBusy(pane), busy);
}

void TestProjectCommandHandler::paneChannelText()
{
    Show(4, 1, 1, 10, 3);
    QCOMPARE(m_handler->GetPaneChannel(4), QByteArray("10:3"));
    // A reset record still yields text, "0:0"; only an index without a record yields an empty
    // array.
    QCOMPARE(m_handler->GetPaneChannel(0), QByteArray("0:0"));
    QCOMPARE(m_handler->GetPaneChannel(64), QByteArray());
    QCOMPARE(m_handler->GetPaneChannel(-1), QByteArray());
}

void TestProjectCommandHandler::openOnlyOnChange_data()
{
    QTest::addColumn<int>("paneDevice");
    QTest::addColumn<int>("paneChannel");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("opens");
    QTest::newRow("same channel") << 10 << 3 << 10 << 3 << false;
    QTest::newRow("other channel") << 10 << 3 << 10 << 2 << true;
    QTest::newRow("other device") << 10 << 3 << 11 << 3 << true;
    QTest::newRow("idle pane") << 0 << 0 << 10 << 3 << true;
}

void TestProjectCommandHandler::openOnlyOnChange()
{
    QFETCH(int, paneDevice);
    QFETCH(int, paneChannel);
    QFETCH(int, device);
    QFETCH(int, channel);
    QFETCH(bool, opens);
    // Device 0 marks the idle row: play state and kind become 0 too. The other rows show a live
    // pane opened by the tour (1 and 3).
    Show(7, paneDevice ? 1 : 0, paneDevice ? 3 : 0, paneDevice, paneChannel);
    XMLChannel entry(device, channel, 2, 10, 0);
    // The result is 0 whether or not a video is opened, so only the log tells the two apart. For
    // the row "other channel" it holds "open 10:2 s2 @7 k3".
    QCOMPARE(m_handler->OpenChannel(&entry, 7), 0);
    QCOMPARE(m_calls, opens ? QStringList({QStringLiteral("open %1:%2 s2 @7 k3").arg(device).arg(channel)})
                            : QStringList());
    // A pane out of range and a null entry are refused with -1 and must add nothing to the log,
    // hence the second size check.
    QCOMPARE(m_handler->OpenChannel(&entry, 64), -1);
    QCOMPARE(m_handler->OpenChannel(nullptr, 7), -1);
    QCOMPARE(m_calls.size(), opens ? 1 : 0);
}

// A close is held back only when the pane is playing, was not opened by the tour and shows the
// very channel asked for.
void TestProjectCommandHandler::closeChannelLeavesUserPane_data()
{
    QTest::addColumn<int>("playState");
    QTest::addColumn<int>("openKind");
    QTest::addColumn<int>("channel"); // asked to close 10:channel; the pane shows 10:3
    QTest::addColumn<bool>("closes");
    QTest::newRow("user's pane on that channel") << 1 << 1 << 3 << false;
    QTest::newRow("alarm pane on that channel") << 1 << 2 << 3 << false;
    QTest::newRow("user's pane on another channel") << 1 << 1 << 2 << true;
    QTest::newRow("tour's pane on that channel") << 1 << 3 << 3 << true;
    // An idle pane still gets its close call; the handler does not filter it out.
    QTest::newRow("idle pane") << 0 << 0 << 3 << true;
}

void TestProjectCommandHandler::closeChannelLeavesUserPane()
{
    QFETCH(int, playState);
    QFETCH(int, openKind);
    QFETCH(int, channel);
    QFETCH(bool, closes);
    if (playState)
        Show(9, playState, openKind, 10, 3);
    // A close that is held back also returns 0, so the log is what decides the row.
    QCOMPARE(m_handler->CloseChannel(10, channel, 9), 0);
    QCOMPARE(m_calls, closes ? QStringList({"close @9 k1"}) : QStringList());
    QCOMPARE(m_handler->CloseChannel(10, channel, 64), 0);
    QCOMPARE(m_calls.size(), closes ? 1 : 0);
}

void TestProjectCommandHandler::closePanesClosesWhateverIsOpen()
{
    Show(0, 1, 1, 10, 3);
    Show(2, 1, 2, 10, 1);
    // The argument is a count from pane 0, not an index: 3 closes panes 0, 1 and 2, including the
    // idle pane 1 and the user's and alarm panes.
    QCOMPARE(m_handler->ClosePanes(3), 0);
    QCOMPARE(m_calls, QStringList({"close @0 k1", "close @1 k1", "close @2 k1"}));
    m_calls.clear();
    // A count of 100 is cut to the 64 panes there are, and a negative count closes none.
    m_handler->ClosePanes(100);
    QCOMPARE(m_calls.size(), 64);
    m_calls.clear();
    m_handler->ClosePanes(-1);
    QCOMPARE(m_calls, QStringList());
}

QTEST_MAIN(TestProjectCommandHandler)
#include "tst_projectcommandhandler.moc"

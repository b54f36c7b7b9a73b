/*
 * Each test sets up stored tour points, points the dialog at a channel, works its widgets and then
 * checks two things: the records gathered in m_posted and the rows of the table. Where an answer
 * matters, the test builds it from the request with AnswerTo and passes both to OnPtzResult, so
 * nothing waits on a device. Points must be stored before the step that reads them, either the
 * opening of the channel or the arrival of the answer. Device ids choose the behaviour under test,
 * since init gives each one a factory code.
 */
#include "ptzdialogkit.h"
#include "hubtestkit.h"

#include "data/datamanager.h"
#include "live/ptzfuncsetwidgetex.h"
#include "widgets/picturebutton.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <cstring>
#include <memory>

// The plain PTZ set-up dialog against the data store, its requests caught by a recording poster and its answers
// handed over as the PTZ panel hands them.
class TestPtzFuncSetWidgetEx : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lastPointRule_data();
    void lastPointRule();
    void presetRequests_data();
    void presetRequests();
    void tourPointRequest_data();
    void tourPointRequest();
    void toursReadOnce();
    void answerForAnotherTour();
    void devicesWithoutTours();
    void foreignAnswersChangeNothing_data();
    void foreignAnswersChangeNothing();
    void nothingPostedWithoutLiveVideo();
    void scanAndPatternButtons();

private:
    // A dialog for pane 0 showing channel 1 of the device.
    void Open(int deviceId);
    // Stores tour 1 of device/channel 1 with points of presets 3, 4 and 5 at indexes 0, 1 and 2.
    void StoreTour(int deviceId, int tour = 1, const QList<int> &presets = {3, 4, 5});
    // findChild returns null for a name no child has, and the callers use the result unchecked, so
    // the name must match the widget's object name exactly.
    template <class T> T *Child(const char *name) { return m_dialog->findChild<T *>(QLatin1String(name)); }
    void Click(const char *button) { Child<CPictureButton>(button)->click(); }

    std::unique_ptr<HubTestKit> m_kit;
    // Declared after the kit, so that even without cleanup the dialog is destroyed first.
    std::unique_ptr<CPtzFuncSetWidgetEx> m_dialog;
    // Requests in the order they were posted; tests that expect a single one rely on it being
    // empty beforehand.
    QList<MdlMessage> m_posted;
};

// Qt Test runs this before each data row as well as each test, so no row sees the dialog or store
// contents of another.
void TestPtzFuncSetWidgetEx::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_kit.reset(new HubTestKit({}));
    QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
    // The second number is the factory code: devices 6 and 4 carry their own id as code, device 9
    // has code 0 and device 8 has code 1.
    m_kit->LoadDevices({{6, 6, "127.0.0.6"}, {4, 4, "127.0.0.4"}, {9, 0, "127.0.0.9"}, {8, 1, "127.0.0.8"}});
    // Pane state 1 is the one in which the buttons post; nothingPostedWithoutLiveVideo covers 0, 2
    // and 3.
    SetPaneState(0, 1);
    m_dialog.reset(new CPtzFuncSetWidgetEx);
    m_dialog->SetPoster([this](const MdlMessage &record) { m_posted << record; });
}

void TestPtzFuncSetWidgetEx::cleanup()
{
    // Reverse order of init: the dialog goes while the kit it was built on still exists.
    m_dialog.reset();
    m_kit.reset();
    // One test object serves all rows, so records left here would upset the size checks of the
    // next row.
    m_posted.clear();
}

void TestPtzFuncSetWidgetEx::Open(int deviceId)
{
    // A failed QCOMPARE returns from this helper only; the calling test carries on, though it is
    // marked as failed.
    QCOMPARE(m_dialog->SetChannel(0, deviceId, 1), 0);
}

void TestPtzFuncSetWidgetEx::StoreTour(int deviceId, int tour, const QList<int> &presets)
{
    for (int i = 0; i < presets.size(); ++i) {
        PtzCruisePoint entry;
        std::memset(&entry, 0, sizeof entry);
        entry.wCruiseNo = uint16_t(tour);
        // The position in the list becomes the point index, which the table shows in its fourth
        // column.
        entry.point.byHead[1] = uint8_t(i);
        entry.point.byPresetNo = uint8_t(presets.at(i));
        // Speed 2 and dwell 7 differ on purpose, so that swapped table columns would be noticed.
        CPtzRequest::SetSpeedAndDwell(&entry.point, 2, 7);
        CDataManager::GetInstance()->AddCruisePoint(CDataManager::ChannelKey(deviceId, 1), entry);
    }
}

void TestPtzFuncSetWidgetEx::lastPointRule_data()
{
    // With code 6 only the last row may go, with code 4 any row. After a deletion the selection
    // moves to the row before, so deleting row 0 gives -1; a refusal leaves it alone.
    QTest::addColumn<int>("factory");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("code 6, first row: refused") << 6 << 0 << true << 0;
    QTest::newRow("code 6, middle row: refused") << 6 << 1 << true << 1;
    QTest::newRow("code 6, last row") << 6 << 2 << false << 1;
    QTest::newRow("code 4, first row") << 4 << 0 << false << -1;
    QTest::newRow("code 4, middle row") << 4 << 1 << false << 0;
}

void TestPtzFuncSetWidgetEx::lastPointRule()
{
    QFETCH(int, factory);
    QFETCH(int, row);
    QFETCH(bool, refused);
    QFETCH(int, selectedAfter);
    QCOMPARE(m_dialog->SelectedPoint(), 0);
    // Stored before the channel is opened; otherwise a device with code 6 would post a tour read
    // and the empty check below would fail.
    StoreTour(factory);
    Open(factory);
    QVERIFY(m_posted.isEmpty()); // tours are stored: nothing to read
    auto *table = Child<QTableWidget>("m_tableTrace");
    QCOMPARE(Column(table, 0), QStringList({"3", "4", "5"}));
    QCOMPARE(Column(table, 3), QStringList({"0", "1", "2"}));
    QCOMPARE(Column(table, 1), QStringList({"7", "7", "7"}));
    QCOMPARE(Column(table, 2), QStringList({"2", "2", "2"}));

    // Emitting the signal stands in for a mouse click, so the selection has to come from the
    // dialog's own handler.
    emit table->cellClicked(row, 0);
    QCOMPARE(m_dialog->SelectedPoint(), row);
    // Presets 3, 4 and 5 sit in rows 0, 1 and 2, so the preset is 3 plus the row.
    QCOMPARE(Child<QSpinBox>("m_spinPoint2")->value(), 3 + row);
    // Must exist before the click, since it gathers the tips shown from then on.
    TipWatcher tips;
    Click("m_btnDelPoint_2");
    if (refused) {
        QCOMPARE(tips.shown.size(), 1);
        QVERIFY(tips.shown.first().contains("Tip.Error,You can only delete the last point!"));
        QVERIFY(tips.shown.first().contains("Prompt"));
        QVERIFY(m_posted.isEmpty());
        QCOMPARE(table->rowCount(), 3);
        return;
    }
    QVERIFY(tips.shown.isEmpty());
    QCOMPARE(m_posted.size(), 1);
    const MdlMessage del = m_posted.first();
    QCOMPARE(del.code, 257);
    QCOMPARE(del.kind, int(MDL_KIND_REQUEST));
    QCOMPARE(del.param[9], row);  // +52 point index
    QCOMPARE(del.param[2], 3 + row); // +24 preset
    QCOMPARE(del.param[1], 1);    // +20 tour
    QCOMPARE(del.param[0], 1);
    QCOMPARE(del.param[6], factory);
    QCOMPARE(del.parkId, 0);
    m_dialog->OnPtzResult(del, AnswerTo(del));
    QCOMPARE(table->rowCount(), 2);
    // The remaining points keep their indexes: with row 0 gone the column must not hold 0, which
    // renumbering to 0 and 1 would bring back.
    QVERIFY(!Column(table, 3).contains(QString::number(row)));
    QCOMPARE(m_dialog->SelectedPoint(), selectedAfter);
}

void TestPtzFuncSetWidgetEx::presetRequests_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("sent");
    // The value expected in both param[1] and param[2]: 5 when adding a preset, 0 when deleting
    // one.
    QTest::addColumn<int>("setting");
    const QString threeByte = QString(14, QChar(0x4E2D)); // 42 bytes of UTF-8
    const QString emoji = QString::fromUtf8("abcdefghijklmnopqrstuvwxyz12\xF0\x9F\x98\x80"); // 28 + 4 bytes
    QTest::newRow("Add, empty name: the number") << "m_btnAddPoint" << QString() << 253 << QByteArray("7") << 5;
    QTest::newRow("Del, empty name: the number") << "m_btnDelPoint" << QString() << 254 << QByteArray("7") << 0;
    QTest::newRow("Add, a name") << "m_btnAddPoint" << "Gate" << 253 << QByteArray("Gate") << 5;
    // Ten characters of three bytes make 30 bytes; an eleventh would make 33 and pass the limit of
    // 31.
    QTest::newRow("42 bytes: first ten characters")
        << "m_btnAddPoint" << threeByte << 253 << QString(10, QChar(0x4E2D)).toUtf8() << 5;
    // The 28 letters and digits fit, but the last character would bring the text to 32 bytes, so
    // it is dropped whole rather than split.
    QTest::newRow("a four-byte character past 31 bytes is left out")
        << "m_btnAddPoint" << emoji << 253 << QByteArray("abcdefghijklmnopqrstuvwxyz12") << 5;
}

void TestPtzFuncSetWidgetEx::presetRequests()
{
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(int, code);
    QFETCH(QByteArray, sent);
    QFETCH(int, setting);
    // Opening device 9 posts no tour read, so the first record is the one from the button.
    Open(9);
    Child<QSpinBox>("m_spinPoint")->setValue(7);
    auto *name = Child<QLineEdit>("m_editName");
    name->setText(typed);
    // The field itself is already shortened, not just the request. An expected "7" marks the rows
    // with an empty name, where the number is sent but the field stays empty.
    QCOMPARE(name->text().toUtf8(), sent == "7" ? QByteArray() : sent);
    Click(button.toLatin1().constData());
    QCOMPARE(m_posted.size(), 1);
    const MdlMessage &r = m_posted.first();
    QCOMPARE(r.code, code);
    QCOMPARE(MdlText(r.text1), sent);
    QCOMPARE(r.param[7], 7);        // +44
    QCOMPARE(r.param[1], setting);  // +20
    QCOMPARE(r.param[2], setting);  // +24
    QCOMPARE(r.param[0], 1);
    QCOMPARE(r.param[6], 9);
    QCOMPARE(r.parkId, 0);
    // Answers to preset requests change nothing in this dialog.
    m_dialog->OnPtzResult(r, AnswerTo(r));
}

void TestPtzFuncSetWidgetEx::tourPointRequest_data()
{
    QTest::addColumn<QString>("dwell");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("sentDwell");
    QTest::addColumn<int>("sentSpeed");
    QTest::addColumn<QString>("shownDwell");
    QTest::newRow("empty dwell: 1") << "" << "3" << 1 << 3 << "1";
    QTest::newRow("not a number: 0") << "abc" << "" << 0 << 1 << "0";
    // The request carries 300 in full, while the table shows 300 - 256 = 44.
    QTest::newRow("above 255: the table shows the low byte") << "300" << "4" << 300 << 4 << "44";
}

void TestPtzFuncSetWidgetEx::tourPointRequest()
{
    QFETCH(QString, dwell);
    QFETCH(QString, speed);
    QFETCH(int, sentDwell);
    QFETCH(int, sentSpeed);
    QFETCH(QString, shownDwell);
    // Two points in tour 2 make the next index 2, and using a tour other than 1 shows that the
    // spin box is read.
    StoreTour(4, 2, {3, 4});
    Open(4);
    Child<QSpinBox>("m_spinTrace")->setValue(2);
    Child<QSpinBox>("m_spinPoint2")->setValue(9);
    Child<QLineEdit>("m_editName_2")->setText(dwell);
    Child<QLineEdit>("m_editSpeed")->setText(speed);
    Click("m_btnAddPoint_2");
    QCOMPARE(m_posted.size(), 1);
    const MdlMessage r = m_posted.first();
    QCOMPARE(r.code, 256);
    QCOMPARE(r.param[1], 2);   // +20 tour
    QCOMPARE(r.param[2], 9);   // +24 preset
    QCOMPARE(r.param[7], sentDwell);
    QCOMPARE(r.param[8], sentSpeed);
    QCOMPARE(r.param[9], 2);   // +52: the rows shown
    m_dialog->OnPtzResult(r, AnswerTo(r));
    auto *table = Child<QTableWidget>("m_tableTrace");
    // The test stores no point for preset 9, so the third row has to come from the request and its
    // answer.
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(2, 0)->text(), QString("9"));
    QCOMPARE(table->item(2, 1)->text(), shownDwell);
    QCOMPARE(table->item(2, 2)->text(), QString::number(sentSpeed));
    QCOMPARE(table->item(2, 3)->text(), QString("2"));
    QCOMPARE(m_dialog->SelectedPoint(), 2);
}

void TestPtzFuncSetWidgetEx::toursReadOnce()
{
    Open(6);
    QCOMPARE(m_posted.size(), 1);
    // Taken out of the list, so that the second opening can be checked for posting nothing.
    const MdlMessage read = m_posted.takeFirst();
    QCOMPARE(read.code, 255);
    QCOMPARE(read.param[0], 1);
    QCOMPARE(read.param[6], 6);
    QCOMPARE(read.parkId, 0);
    auto *table = Child<QTableWidget>("m_tableTrace");
    QCOMPARE(table->rowCount(), 0);
    // The module stores what the device read, then answers.
    StoreTour(6);
    m_dialog->OnPtzResult(read, AnswerTo(read));
    QCOMPARE(Column(table, 0), QStringList({"3", "4", "5"}));
    // Filling the table from a read answer selects its last row.
    QCOMPARE(m_dialog->SelectedPoint(), 2);

    // Emptied by hand, so that the rows seen after reopening can only come from a new fill out of
    // the store.
    table->setRowCount(0);
    Open(6);
    QVERIFY(m_posted.isEmpty());
    QCOMPARE(Column(table, 0), QStringList({"3", "4", "5"}));
}

void TestPtzFuncSetWidgetEx::answerForAnotherTour()
{
    StoreTour(4, 3, {8});
    Open(4);
    auto *tour = Child<QSpinBox>("m_spinTrace");
    tour->setValue(3);
    auto *table = Child<QTableWidget>("m_tableTrace");
    QCOMPARE(Column(table, 0), QStringList({"8"}));
    // Built by hand because the dialog now shows tour 3, while this request is for tour 2. The
    // zeroed parkId means pane 0, so the tour is the only mismatch.
    MdlMessage add = MdlZeroed();
    add.code = 256;
    add.param[0] = 1;
    add.param[1] = 2;
    add.param[2] = 6;
    add.param[6] = 4;
    StoreTour(4, 2, {6}); // what the module stores for the answer
    m_dialog->OnPtzResult(add, AnswerTo(add));
    QCOMPARE(Column(table, 0), QStringList({"8"}));
    // The point for tour 2 was ignored on screen but is in the store, so choosing that tour brings
    // it up.
    tour->setValue(2);
    QCOMPARE(Column(table, 0), QStringList({"6"}));
}

void TestPtzFuncSetWidgetEx::devicesWithoutTours()
{
    StoreTour(4, 1, {3, 4});
    Open(4);
    auto *table = Child<QTableWidget>("m_tableTrace");
    QCOMPARE(table->rowCount(), 2);
    for (int device : {9, 8}) {
        Open(device);
        QVERIFY(m_posted.isEmpty());
        // The dialog is never shown, so isVisible would be false for all of these; isHidden tells
        // what was hidden explicitly.
        for (const char *hidden : {"m_tableTrace", "m_lbSpeed", "m_editSpeed", "m_lbTime", "m_editName_2"})
            QVERIFY2(Child<QWidget>(hidden)->isHidden(), hidden);
        for (const char *shown : {"m_spinTrace", "m_spinPoint2", "m_btnClear", "m_btnAddPoint_2", "m_btnDelPoint_2"})
            QVERIFY2(!Child<QWidget>(shown)->isHidden(), shown);
        // The hidden table keeps the rows of the earlier device.
        QCOMPARE(table->rowCount(), 2);
    }
    // Device 8 is the current one after the loop. The dwell field is hidden for it, yet its text
    // still goes into the request.
    Child<QLineEdit>("m_editName_2")->setText("12");
    Click("m_btnAddPoint_2");
    QCOMPARE(m_posted.size(), 1);
    QCOMPARE(m_posted.first().param[7], 12);
    Click("m_btnClear");
    QCOMPARE(m_posted.size(), 2);
    QCOMPARE(m_posted.at(1).code, 258);
    QCOMPARE(m_posted.at(1).param[1], 1);
    Open(4);
    QVERIFY(!table->isHidden());
}

void TestPtzFuncSetWidgetEx::foreignAnswersChangeNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("pane");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("channel");
    // Each row differs from an acceptable answer (result 0, pane 0, device 4, channel 1) in one
    // value, so a failing row points at the check concerned.
    for (int code : {255, 256, 257}) {
        const QByteArray c = QByteArray::number(code);
        QTest::newRow(c + " failed") << code << -1 << 0 << 4 << 1;
        QTest::newRow(c + " another pane") << code << 0 << 1 << 4 << 1;
        QTest::newRow(c + " another device") << code << 0 << 0 << 6 << 1;
        QTest::newRow(c + " another channel") << code << 0 << 0 << 4 << 0;
    }
}

void TestPtzFuncSetWidgetEx::foreignAnswersChangeNothing()
{
    QFETCH(int, code);
    QFETCH(int, result);
    QFETCH(int, pane);
    QFETCH(int, device);
    QFETCH(int, channel);
    StoreTour(4, 1, {3, 4});
    Open(4);
    auto *table = Child<QTableWidget>("m_tableTrace");
    // Row 0 is chosen explicitly so that a refill, which selects the last row, would also show up
    // in the selection.
    emit table->cellClicked(0, 0);
    // What a refill would show, were the answer taken.
    StoreTour(4, 1, {9});
    MdlMessage request = MdlZeroed();
    request.code = code;
    // Tour 1, preset 3 and index 0 describe the first row shown, so an accepted 257 would remove
    // it.
    request.param[0] = channel;
    request.param[1] = 1;
    request.param[2] = 3;
    request.param[6] = device;
    request.param[9] = 0;
    request.parkId = pane;
    m_dialog->OnPtzResult(request, AnswerTo(request, result));
    QCOMPARE(Column(table, 0), QStringList({"3", "4"}));
    QCOMPARE(m_dialog->SelectedPoint(), 0);
}

void TestPtzFuncSetWidgetEx::nothingPostedWithoutLiveVideo()
{
    // With a tour in the store the opening posts no read, so the list stays empty until the
    // buttons are tried.
    StoreTour(4, 1, {3});
    Open(4);
    for (int state : {0, 2, 3}) {
        SetPaneState(0, state);
        for (const char *button : {"m_btnAddPoint", "m_btnDelPoint", "m_btnAddPoint_2", "m_btnDelPoint_2",
                                   "m_btnClear"})
            Click(button);
    }
    QVERIFY(m_posted.isEmpty());
    // A pane index outside the live panes has no pane.
    SetPaneState(0, 1);
    // The channel is still accepted with 0; it is the later click that posts nothing. Pane 0 is
    // back in state 1, so its state cannot be the reason.
    QCOMPARE(m_dialog->SetChannel(64, 4, 1), 0);
    Click("m_btnAddPoint");
    QVERIFY(m_posted.isEmpty());
}

void TestPtzFuncSetWidgetEx::scanAndPatternButtons()
{
    Open(9);
    SetPaneState(0, 0); // the panel decides what the codes do; the dialog always emits them
    QSignalSpy spy(m_dialog.get(), &CPtzFuncSetWidgetEx::sig_btnClicked);
    for (const char *button : {"m_btnSetLeft", "m_btnSetRignt", "m_btnStartSet", "m_btnStopSet"})
        Click(button);
    QCOMPARE(spy.size(), 4);
    QList<int> codes;
    for (const QList<QVariant> &args : spy) {
        codes << args.at(0).toInt();
        QCOMPARE(args.at(1).toInt(), 0);
    }
    // The codes follow the click order: 42 and 43 for the two scan limits, 46 and 47 for starting
    // and stopping a pattern. They leave through the signal alone, so the poster sees nothing.
    QCOMPARE(codes, QList<int>({42, 43, 46, 47}));
    QVERIFY(m_posted.isEmpty());
}

QTEST_MAIN(TestPtzFuncSetWidgetEx)
#include "tst_ptzfuncsetwidgetex.moc"

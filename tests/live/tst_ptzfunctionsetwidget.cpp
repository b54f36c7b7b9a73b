/*
 * Checks that the dialog's tables, point selector, outgoing requests and the shared data store
 * stay in step. The dialog posts into m_posted, where a test can inspect a request before
 * Deliver() sends it through the hand-pumped hub and passes the answer back to the dialog. Most
 * checks start from OpenAndRead(), which leaves presets 3 and 4 and two tour rows of preset 3 on
 * screen. Other tests write to the data store or build answers directly, to reach states the
 * scripted adapter does not give. init() builds kit, hub, login and dialog in that order for every
 * test, and cleanup() takes them down in reverse.
 */
#include "ptzdialogkit.h"
#include "hubtestkit.h"
#include "logindevicemdl.h"

#include "data/datamanager.h"
#include "live/ptzfunctionsetwidget.h"
#include "widgets/eladtictitle.h"
#include "widgets/picturebutton.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <cstring>
#include <memory>

// The tabbed PTZ set-up dialog through the hub and the configuration module, against the scripted adapter listed
// under factory code 2; the test carries each request to the hub and hands the answer over as the PTZ panel does.
class TestPtzFunctionSetWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void openingReadsPresetsAndTours();
    void setPresetUpdatesOrAdds();
    void deletePresetTakesItsTourRows();
    void tourPoints();
    void unnamedPresetShowsItsNumber();
    void tourTabRefusedForFactoryOne();
    void presetRowClick();
    void foreignAnswersChangeNothing_data();
    void foreignAnswersChangeNothing();
    void scanAndPatternButtons();

private:
    // Carries every posted request through the hub and hands its answer to the dialog; the answers' results.
    QList<int> Deliver();
    void OpenAndRead();
    // Widgets are found by object name and type, so the names in the form are part of what these
    // tests rely on; findChild gives null when either does not match.
    template <class T> T *Child(const char *name) { return m_dialog->findChild<T *>(QLatin1String(name)); }
    void Click(const char *button) { Child<CPictureButton>(button)->click(); }
    QTableWidget *Presets() { return Child<QTableWidget>("m_tablePoint"); }
    QTableWidget *Tour() { return Child<QTableWidget>("m_tableTrace"); }
    QStringList ComboItems();

    std::unique_ptr<HubTestKit> m_kit;
    std::unique_ptr<ManualHub> m_hub;
    UiRecords m_ui;
    std::unique_ptr<CPtzFunctionSetWidget> m_dialog;
    // Requests the dialog has posted and Deliver() has not yet carried, oldest first.
    QList<MdlMessage> m_posted;
    // Not reset between tests, so no sequence number is used twice in a run.
    quint32 m_nextSeq = 100;
};

void TestPtzFunctionSetWidget::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    m_kit.reset(new HubTestKit({2}));
    QVERIFY2(m_kit->Ok(), qPrintable(m_kit->Error()));
    m_kit->LoadDevices({{5, 2, "127.0.0.5"}});
    m_kit->Adapter(2).Script("tour-read", 1);
    m_hub.reset(new ManualHub);
    m_hub->SetUiCallback(&UiRecords::Callback, &m_ui);
    // The hub does nothing until pumped: the notice for device 5 is pumped in, one login step is
    // taken by hand, and what it posts is pumped through before the login state is read.
    MdlMessage added = Notify(203, 5);
    m_hub->PostRequest(&added);
    m_hub->Pump();
    static_cast<CLoginDeviceMdl *>(m_hub->Module(MDL_MODULE_LOGIN))->LoginQueueStep();
    m_hub->Pump();
    QCOMPARE(CDataManager::GetInstance()->GetLoginState(5), 2);
    m_ui.Take();
    // Pane 2 has to count as live before the dialog is used, since its posting buttons do nothing
    // on a pane without video.
    SetPaneState(2, 1);
    m_dialog.reset(new CPtzFunctionSetWidget);
    m_dialog->SetPoster([this](const MdlMessage &record) { m_posted << record; });
}

void TestPtzFunctionSetWidget::cleanup()
{
    // The dialog and the hub go before the kit they work on. The hub holds a pointer to m_ui, so
    // the records are emptied only once the hub can add no more.
    m_dialog.reset();
    m_hub.reset();
    m_kit.reset();
    m_ui.Take();
    m_posted.clear();
}

QList<int> TestPtzFunctionSetWidget::Deliver()
{
    QList<int> results;
    // The list is read afresh on each turn, so a request the dialog posts while handling an answer
    // is carried in the same call.
    while (!m_posted.isEmpty()) {
        MdlMessage request = m_posted.takeFirst();
        // The number is given here, as the panel's poster is not in play; it is what ties an
        // answer to its request below.
        request.seqId = m_nextSeq++;
        m_hub->PostRequest(&request);
        m_hub->Pump();
        for (const MdlMessage &m : m_ui.Take()) {
            // Notices and answers to other requests also reach the UI callback and must not be
            // handed to the dialog as this request's result.
            if (m.kind != MDL_KIND_RESPONSE || m.seqId != request.seqId)
                continue;
            results << m.result;
            m_dialog->OnPtzResult(request, m);
        }
    }
    return results;
}

QStringList TestPtzFunctionSetWidget::ComboItems()
{
    auto *combo = Child<QComboBox>("m_cmbPointNum");
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

void TestPtzFunctionSetWidget::OpenAndRead()
{
    QCOMPARE(m_dialog->SetChannel(2, 5, 1), 0);
    QCOMPARE(m_posted.size(), 2);
    QCOMPARE(m_posted.at(0).code, 252);
    QCOMPARE(m_posted.at(1).code, 255);
    // SetChannel(2, 5, 1) is pane, device, channel: the pane travels in parkId, the device in
    // param[6] and the channel in param[0]. The dialog later matches answers by these same three
    // values.
    for (const MdlMessage &r : m_posted) {
        QCOMPARE(r.param[0], 1);
        QCOMPARE(r.param[6], 5);
        QCOMPARE(r.parkId, 2);
    }
    QCOMPARE(Deliver(), QList<int>({0, 0}));
}

void TestPtzFunctionSetWidget::openingReadsPresetsAndTours()
{
    QCOMPARE(Presets()->rowCount(), 0);
    OpenAndRead();
    QCOMPARE(Column(Presets(), 0), QStringList({"3", "4"}));
    QCOMPARE(Column(Presets(), 1), QStringList({"P3", "P4"}));
    QCOMPARE(ComboItems(), QStringList({"3", "4"}));
    // Tour 1 runs presets 3, 3 and 5; 5 is not stored.
    QCOMPARE(Column(Tour(), 0), QStringList({"3", "3"}));
    QCOMPARE(Column(Tour(), 1), QStringList({"P3", "P3"}));
    // Opening again reads nothing and refills from the store.
    Presets()->setRowCount(0);
    // The table was emptied by hand, so rows 3 and 4 can only come from the refill. The combo was
    // left filled, so it would read 3, 4, 3, 4 if the refill added to it without clearing.
    QCOMPARE(m_dialog->SetChannel(2, 5, 1), 0);
    QVERIFY(m_posted.isEmpty());
    QCOMPARE(Column(Presets(), 0), QStringList({"3", "4"}));
    QCOMPARE(ComboItems(), QStringList({"3", "4"}));
}

void TestPtzFunctionSetWidget::setPresetUpdatesOrAdds()
{
    OpenAndRead();
    // Preset 4 is already listed, so its row must change in place; number 11 further down is new
    // and must gain a row.
    Child<QSpinBox>("m_spinPoint")->setValue(4);
    Child<QLineEdit>("m_editName")->setText("Gate");
    Child<QSpinBox>("m_spinSpeed")->setValue(9);
    Child<QSpinBox>("m_spinTime")->setValue(30);
    Click("m_btnAddPoint");
    QCOMPARE(m_posted.size(), 1);
    const MdlMessage set = m_posted.first();
    QCOMPARE(set.code, 253);
    QCOMPARE(set.param[1], 9);  // +20 speed
    QCOMPARE(set.param[2], 30); // +24 dwell time
    QCOMPARE(set.param[7], 4);
    QCOMPARE(MdlText(set.text1), QByteArray("Gate"));
    QCOMPARE(Deliver(), QList<int>({0}));
    QCOMPARE(Column(Presets(), 0), QStringList({"3", "4"}));
    QCOMPARE(Column(Presets(), 1), QStringList({"P3", "Gate"}));
    // The table shows dwell time before speed, the reverse of param[1] and param[2] in the
    // request. Preset 3 was never set here and keeps its zeros.
    QCOMPARE(Column(Presets(), 2), QStringList({"0", "30"}));
    QCOMPARE(Column(Presets(), 3), QStringList({"0", "9"}));
    QCOMPARE(ComboItems(), QStringList({"3", "4"}));
    // The store agrees with the row.
    PTZ_PRESET_INFO stored;
    QVERIFY(CDataManager::GetInstance()->FindPtzPreset(CDataManager::ChannelKey(5, 1), 4, &stored));
    QCOMPARE(CPtzRequest::PresetName(stored), QString("Gate"));
    QCOMPARE(CPtzRequest::Speed(stored), 9);
    QCOMPARE(CPtzRequest::Dwell(stored), 30);

    Child<QSpinBox>("m_spinPoint")->setValue(11);
    Child<QLineEdit>("m_editName")->clear();
    Click("m_btnAddPoint");
    QCOMPARE(Deliver(), QList<int>({0}));
    QCOMPARE(Column(Presets(), 0), QStringList({"3", "4", "11"}));
    // With the name field empty the number stands in as the name. As 11 is also the highest
    // number, this does not tell appending from sorting.
    QCOMPARE(Column(Presets(), 1).last(), QString("11"));
    QCOMPARE(ComboItems(), QStringList({"3", "4", "11"}));
}

void TestPtzFunctionSetWidget::deletePresetTakesItsTourRows()
{
    OpenAndRead();
    Child<QSpinBox>("m_spinPoint")->setValue(3);
    Click("m_btnDelPoint");
    QCOMPARE(m_posted.size(), 1);
    QCOMPARE(m_posted.first().code, 254);
    QCOMPARE(m_posted.first().param[7], 3);
    // The name field was left alone, so the number goes out as the name and not the stored "P3".
    QCOMPARE(MdlText(m_posted.first().text1), QByteArray("3"));
    QCOMPARE(Deliver(), QList<int>({0}));
    QCOMPARE(Column(Presets(), 0), QStringList({"4"}));
    QCOMPARE(ComboItems(), QStringList({"4"}));
    // Both tour rows ran preset 3, so the single delete request empties the tour table without a
    // tour request of its own.
    QCOMPARE(Tour()->rowCount(), 0);
}

void TestPtzFunctionSetWidget::tourPoints()
{
    OpenAndRead();
    Click("m_btnAddPoint_2"); // the combo shows preset 3
    QCOMPARE(m_posted.size(), 1);
    MdlMessage add = m_posted.first();
    QCOMPARE(add.code, 256);
    // param[1] is the tour number and param[2] the preset to add.
    QCOMPARE(add.param[1], 1);
    QCOMPARE(add.param[2], 3);
    QCOMPARE(add.param[7], 0);
    QCOMPARE(add.param[8], 0);
    QCOMPARE(add.param[9], 0);
    QCOMPARE(Deliver(), QList<int>({0}));
    QCOMPARE(Column(Tour(), 0), QStringList({"3", "3", "3"}));

    // Deleting one row of preset 3 takes every row of it off the table.
    Child<QComboBox>("m_cmbPointNum")->setCurrentIndex(1);
    Click("m_btnAddPoint_2");
    QCOMPARE(Deliver(), QList<int>({0}));
    QCOMPARE(Column(Tour(), 0), QStringList({"3", "3", "3", "4"}));
    // The combo still stands at preset 4, so the 3 in param[2] shows that the number is taken from
    // the current row. param[9] stays 0 although row 1 is current: the row's position is not sent.
    Tour()->setCurrentCell(1, 0);
    Click("m_btnDelPoint_2");
    QCOMPARE(m_posted.size(), 1);
    QCOMPARE(m_posted.first().code, 257);
    QCOMPARE(m_posted.first().param[2], 3);
    QCOMPARE(m_posted.first().param[9], 0);
    QCOMPARE(Deliver(), QList<int>({0}));
    QCOMPARE(Column(Tour(), 0), QStringList({"4"}));

    // No current row: nothing to delete.
    Tour()->setCurrentCell(-1, -1);
    Click("m_btnDelPoint_2");
    QVERIFY(m_posted.isEmpty());

    // An empty combo sends preset 0; clearing goes out with the tour number and its answer is not awaited.
    Child<QComboBox>("m_cmbPointNum")->clear();
    Click("m_btnAddPoint_2");
    // Taken off the list, so that the clear request is the first one left.
    QCOMPARE(m_posted.takeFirst().param[2], 0);
    Click("m_btnClear");
    QCOMPARE(m_posted.first().code, 258);
    QCOMPARE(m_posted.first().param[1], 1);
}

void TestPtzFunctionSetWidget::unnamedPresetShowsItsNumber()
{
    CDataManager *dm = CDataManager::GetInstance();
    const QByteArray key = CDataManager::ChannelKey(5, 1);
    PTZ_PRESET_INFO unnamed;
    std::memset(&unnamed, 0, sizeof unnamed);
    unnamed.byPresetNo = 6;
    // Written to the store before the dialog opens: with a preset list and a tour both present,
    // SetChannel finds what it needs and posts no reads.
    dm->SetPtzPreset(key, unnamed);
    PtzCruisePoint entry;
    std::memset(&entry, 0, sizeof entry);
    entry.wCruiseNo = 1;
    entry.point = unnamed;
    dm->AddCruisePoint(key, entry);
    QCOMPARE(m_dialog->SetChannel(2, 5, 1), 0);
    QVERIFY(m_posted.isEmpty());
    QCOMPARE(Column(Presets(), 1), QStringList({"6"}));
    QCOMPARE(Column(Tour(), 1), QStringList({"6"}));
}

void TestPtzFunctionSetWidget::tourTabRefusedForFactoryOne()
{
    OpenAndRead();
    auto *presetTitle = Child<CEladticTitle>("m_lbPreset");
    auto *tourTitle = Child<CEladticTitle>("m_lbTour");
    auto *presetTab = Child<QWidget>("m_widgetPreset");
    auto *tourTab = Child<QWidget>("m_widgetTrace");
    QVERIFY(!presetTab->isHidden() && tourTab->isHidden());
    QVERIFY(presetTitle->isChecked() && !tourTitle->isChecked());

    // The record is shared and counted. It is held across the first click so that DevFac can be
    // put back, and then released.
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(5);
    device->DevFac = 1;
    QTest::mouseClick(tourTitle, Qt::LeftButton);
    QVERIFY(!presetTab->isHidden() && tourTab->isHidden());
    QVERIFY(presetTitle->isChecked());
    QVERIFY(tourTitle->isChecked()); // only its own arrow flipped

    device->DevFac = 2;
    device->Release();
    // The refused click left this title checked, so its own flip would now uncheck it. That it
    // ends checked shows the dialog sets both titles when it changes tabs.
    QTest::mouseClick(tourTitle, Qt::LeftButton);
    QVERIFY(presetTab->isHidden() && !tourTab->isHidden());
    QVERIFY(!presetTitle->isChecked() && tourTitle->isChecked());
    // The tab chosen last stays chosen across openings.
    QCOMPARE(m_dialog->SetChannel(2, 5, 1), 0);
    QVERIFY(presetTab->isHidden() && !tourTab->isHidden());
    QTest::mouseClick(presetTitle, Qt::LeftButton);
    QVERIFY(!presetTab->isHidden() && tourTab->isHidden());
    QVERIFY(presetTitle->isChecked() && !tourTitle->isChecked());
}

void TestPtzFunctionSetWidget::presetRowClick()
{
    OpenAndRead();
    auto *speed = Child<QSpinBox>("m_spinSpeed");
    speed->setValue(12);
    // The click lands in the speed column, yet only the number and name are copied from the row;
    // the speed box keeps its 12.
    emit Presets()->cellClicked(1, 3);
    QCOMPARE(Child<QSpinBox>("m_spinPoint")->value(), 4);
    QCOMPARE(Child<QLineEdit>("m_editName")->text(), QString("P4"));
    QCOMPARE(speed->value(), 12);
}

void TestPtzFunctionSetWidget::foreignAnswersChangeNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("pane");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("tour");
    // The answer that would be accepted has result 0, pane 2, device 5, channel 1 and tour 1. Each
    // row departs from it in one value only, so a failure names the check that is missing.
    for (int code = 252; code <= 257; ++code) {
        const QByteArray c = QByteArray::number(code);
        QTest::newRow(c + " failed") << code << -1 << 2 << 5 << 1 << 1;
        QTest::newRow(c + " another pane") << code << 0 << 0 << 5 << 1 << 1;
        QTest::newRow(c + " another device") << code << 0 << 2 << 6 << 1 << 1;
        QTest::newRow(c + " another channel") << code << 0 << 2 << 5 << 0 << 1;
    }
    QTest::newRow("256 another tour") << 256 << 0 << 2 << 5 << 1 << 2;
    QTest::newRow("257 another tour") << 257 << 0 << 2 << 5 << 1 << 2;
}

void TestPtzFunctionSetWidget::foreignAnswersChangeNothing()
{
    QFETCH(int, code);
    QFETCH(int, result);
    QFETCH(int, pane);
    QFETCH(int, device);
    QFETCH(int, channel);
    QFETCH(int, tour);
    OpenAndRead();
    // What a refill would show, were the answer taken.
    CDataManager *dm = CDataManager::GetInstance();
    const QByteArray key = CDataManager::ChannelKey(5, 1);
    PTZ_PRESET_INFO gone;
    std::memset(&gone, 0, sizeof gone);
    gone.byPresetNo = 3;
    // The store now holds only preset 4 while the screen still shows 3 and 4, so any refill would
    // be seen as row 3 disappearing.
    dm->DeletePtzPreset(key, gone);
    MdlMessage request = MdlZeroed();
    request.code = code;
    request.param[0] = channel;
    request.param[1] = tour;
    // A point whose preset is not stored gets no tour row, as with preset 5 on opening. Adding the
    // deleted preset 3 could therefore pass unnoticed, while 4 would show as a third row; for 257,
    // preset 3 would empty the table.
    request.param[2] = code == 256 ? 4 : 3; // a stored preset for an added point
    request.param[6] = device;
    // Were it accepted, 253 would rename row 3 to "X" and 254 would remove that row.
    request.param[7] = 3;
    request.parkId = pane;
    MdlSetText(request.text1, "X");
    m_dialog->OnPtzResult(request, AnswerTo(request, result));
    QCOMPARE(Column(Presets(), 0), QStringList({"3", "4"}));
    QCOMPARE(Column(Presets(), 1), QStringList({"P3", "P4"}));
    QCOMPARE(ComboItems(), QStringList({"3", "4"}));
    QCOMPARE(Column(Tour(), 0), QStringList({"3", "3"}));
}

void TestPtzFunctionSetWidget::scanAndPatternButtons()
{
    QCOMPARE(m_dialog->SetChannel(2, 5, 1), 0);
    // The two opening reads are dropped undelivered, as this test needs no table contents and
    // later expects an empty list.
    m_posted.clear();
    QSignalSpy spy(m_dialog.get(), &CPtzFunctionSetWidget::sig_btnClicked);
    // These buttons post nothing themselves; they emit an action code, which the PTZ panel turns
    // into a request for the active pane.
    for (const char *button : {"m_btnSetLeft", "m_btnSetRignt", "m_btnStartSet", "m_btnStopSet"})
        Click(button);
    QList<int> codes;
    for (const QList<QVariant> &args : spy) {
        codes << args.at(0).toInt();
        QCOMPARE(args.at(1).toInt(), 0);
    }
    QCOMPARE(codes, QList<int>({42, 43, 46, 47}));
    QVERIFY(m_posted.isEmpty());
    // Without live video the posting buttons do nothing.
    SetPaneState(2, 0);
    // The dialog was opened while the pane was live and is not reopened, so the pane's state must
    // be looked up at the click.
    for (const char *button : {"m_btnAddPoint", "m_btnDelPoint", "m_btnAddPoint_2", "m_btnClear"})
        Click(button);
    QVERIFY(m_posted.isEmpty());
}

// The class is declared in a source file, so its moc output has to be included at the end for
// Q_OBJECT to link.
QTEST_MAIN(TestPtzFunctionSetWidget)
#include "tst_ptzfunctionsetwidget.moc"

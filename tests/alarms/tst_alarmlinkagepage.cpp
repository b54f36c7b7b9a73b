// The alarm linkage editor on its own: alarm types, adding cameras, row
// edits, decoder links, save refusals and cancel, over a fixture source.
#include "alarmlinkfixture.h"
#include "alarmpagehelpers.h"
#include "../widgets/skinlook.h"

#include "alarms/alarmlinkagepage.h"
#include "data/alarmlinksource.h"
#include "widgets/mylistitem.h"
#include "widgets/picturebutton.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <memory>

// Every test starts with new devices, a new page and a new answerer. Tests call the page's slots
// directly, where the running program would have the source list and the device tree do it, and
// then compare three places: the visible table, the page's working copy (CurrentAction,
// EditSource) and the source it was given, which should change only on a save.
class TestAlarmLinkagePage : public QObject
{
    Q_OBJECT

    std::unique_ptr<CAlarmLinkFixture> m_fixture;
    // Owned here, while the page gets at it through the address stored in the entry; it has to
    // outlive the page's use of it.
    std::unique_ptr<AlarmLinkSource> m_source;
    std::unique_ptr<CMyListItem> m_entry;
    std::unique_ptr<CAlarmLinkagePage> m_page;
    std::unique_ptr<CTipAnswerer> m_tips;

    template <typename T> T *child(const char *name) { return m_page->findChild<T *>(QLatin1String(name)); }
    QTableWidget *table() { return child<QTableWidget>("m_tableAlarm"); }
    QLineEdit *stayTime() { return child<QLineEdit>("m_editStayTime"); }
    QComboBox *types() { return child<QComboBox>("m_cmbAlarmType"); }

    // Shows a source for device 1, channel 0; a channel type of 0 makes it a video channel and 1
    // an alarm input. Tests call this at most once, as a second call would free the source the
    // page is still showing.
    void show(int channelType)
    {
        m_source.reset(new AlarmLinkSource(1, 0, channelType));
        m_entry.reset(new CMyListItem(QStringLiteral("entry"), nullptr));
        // The page receives the source as an integer inside the list entry, so the address is cast
        // to qint64 by way of intptr_t, which is wide enough for a pointer.
        m_entry->m_userData = qint64(reinterpret_cast<intptr_t>(m_source.get()));
        m_page->slot_ShowCurrentAlarmLinkInfo(1, m_entry.get());
    }
    // Stands for a double click on a channel in the device tree. Channels count from 0 here, while
    // the table shows them from 1.
    void addChannel(int device, int channel)
    {
        m_page->slot_DbClickDeviceTree(FindNode(CMyDeviceListModel::GetInstance(), TreeItemInfo::Channel, device,
                                                channel));
    }
    // Column 6 holds the delete button as a cell widget. The rows below move up afterwards, so row
    // numbers taken before the call no longer fit.
    void deleteRow(int row)
    {
        qobject_cast<QPushButton *>(table()->cellWidget(row, 6))->click();
    }
    // Windows as stored, counted from 0 and in the order of the policies; column 2 of the table
    // shows the same numbers plus one.
    std::vector<int> windows()
    {
        std::vector<int> out;
        for (const AlarmLinkPolicy &p : m_page->CurrentAction()->Policies())
            out.push_back(p.window);
        return out;
    }

private slots:
    // The fixture comes first because the page works on the singletons it prepares.
    void init()
    {
        m_fixture.reset(new CAlarmLinkFixture);
        m_page.reset(new CAlarmLinkagePage);
        m_tips.reset(new CTipAnswerer);
    }
    void cleanup()
    {
        // Torn down in reverse: the page goes before the entry and source it may still point to,
        // and the fixture last, since it releases the singletons the page uses.
        m_tips.reset();
        m_page.reset();
        m_entry.reset();
        m_source.reset();
        m_fixture.reset();
    }

    void alarmTypesFollowTheChannelType_data()
    {
        QTest::addColumn<int>("channelType");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("codes");
        QTest::newRow("video channel") << 0 << QStringList{"Alarm.Motion", "Alarm.Shelter", "Alarm.Lost"}
                                       << QList<int>{1, 2, 3};
        QTest::newRow("alarm input") << 1 << QStringList{"Alarm.AlarmSensor"} << QList<int>{0};
    }
    void alarmTypesFollowTheChannelType()
    {
        QFETCH(int, channelType);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, codes);
        show(channelType);
        QVERIFY(m_page->isVisible());
        QCOMPARE(ComboTexts(types()), texts);
        for (int i = 0; i < codes.size(); ++i) {
            QCOMPARE(types()->itemData(i).toInt(), codes[i]);
            types()->setCurrentIndex(i);
            // The recording group belongs to the first type of either list, motion or alarm
            // sensor, and is hidden for the others. isHidden asks for the widget's own state.
            QCOMPARE(!child<QGroupBox>("m_groupBoxLinkSave")->isHidden(), i == 0);
        }
        // The time before the alarm has no visible control; a save gives it the same value as the
        // time after, as the save test below checks with 40 and 40.
        QVERIFY(child<QComboBox>("m_cmbTimeBefore")->isHidden());
    }

    void addBeforeAnySourceIsRefused()
    {
        // show() has not been called, so the page has no source to add a camera to.
        addChannel(1, 0);
        QCOMPARE(m_tips->TakeTexts(), QStringList{"Tip.Please first set the alarm source!"});
    }

    // A new row takes the lowest free window. Channels 0 to 8 fill windows 0 to 8 and channel 9 is
    // refused; once row 3 is deleted, window 3 is free and channel 9 gets it. Its row is still
    // appended at the end, as row 8, showing window "4" and channel "10".
    void tenCamerasTakeTheNineWindows()
    {
        show(0);
        for (int channel = 0; channel < 9; ++channel)
            addChannel(1, channel);
        QCOMPARE(windows(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(ColumnTexts(table(), 2), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
        addChannel(1, 9);
        QCOMPARE(m_tips->TakeTexts(), QStringList{"Tip.All windows are exist!"});
        QCOMPARE(table()->rowCount(), 9);

        deleteRow(3); // window 4
        QCOMPARE(table()->rowCount(), 8);
        QVERIFY(!m_page->CurrentAction()->HasPolicy(1, 3));
        addChannel(1, 9);
        QVERIFY(m_tips->TakeTexts().isEmpty());
        AlarmLinkPolicy added;
        // FindPolicy returns 0 when it finds the rule, and fills the last argument with it.
        QCOMPARE(m_page->CurrentAction()->FindPolicy(1, 9, added), 0);
        QCOMPARE(int(added.window), 3);
        QCOMPARE(table()->item(8, 2)->text(), QStringLiteral("4"));
        QCOMPARE(table()->item(8, 1)->text(), QStringLiteral("10"));
    }

    // Both limits are allowed values: 10 and 43200 (12 times 3600) pass, one less or one more is
    // refused. An empty field has its own message, while text that is no number gets the range
    // message.
    void stayTimeOnAdd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip"); // empty: accepted
        const QString range = QStringLiteral("Tip.The stay time should be between 10 seconds and 12 hours!");
        QTest::newRow("9") << "9" << range;
        QTest::newRow("43201") << "43201" << range;
        QTest::newRow("abc") << "abc" << range;
        QTest::newRow("empty") << "" << "Tip.Stay time can't be empty!";
        QTest::newRow("10") << "10" << "";
        QTest::newRow("43200") << "43200" << "";
    }
    void stayTimeOnAdd()
    {
        QFETCH(QString, text);
        QFETCH(QString, tip);
        show(0);
        stayTime()->setText(text);
        addChannel(1, 0);
        QCOMPARE(m_tips->TakeTexts(), tip.isEmpty() ? QStringList() : QStringList{tip});
        QCOMPARE(table()->rowCount(), tip.isEmpty() ? 1 : 0);
        if (tip.isEmpty()) {
            AlarmLinkPolicy p;
            QCOMPARE(m_page->CurrentAction()->FindPolicy(1, 0, p), 0);
            QCOMPARE(p.stayTime, text.toInt());
            // 0xFFFF marks a rule without a decoder output. The cast to 16 unsigned bits keeps the
            // comparison right even if the field is signed and would read as -1.
            QCOMPARE(int(uint16_t(p.DecoderChanner)), 0xFFFF);
        }
    }

    // The range of 10 to 43200 applies when a camera is added, not when an existing row is edited:
    // here 5 is accepted without a message. The edit goes to the clicked row only, so the first
    // rule keeps its 20.
    void rowTakesAnyPositiveStayTimeThroughTheField()
    {
        show(0);
        addChannel(1, 0);
        addChannel(2, 0);
        // The click makes row 1 the one being edited and loads its stay time, 20, into the field.
        m_page->slot_CellClicked(1, 0);
        QCOMPARE(stayTime()->text(), QStringLiteral("20"));
        stayTime()->clear();
        // Typed key by key, because typing raises textEdited and setText does not.
        QTest::keyClicks(stayTime(), QStringLiteral("5"));
        AlarmLinkPolicy p;
        QCOMPARE(m_page->CurrentAction()->FindPolicy(2, 0, p), 0);
        QCOMPARE(p.stayTime, 5);
        QCOMPARE(table()->item(1, 3)->text(), QStringLiteral("5"));
        QTest::keyClicks(stayTime(), QStringLiteral("x")); // "5x" changes nothing
        QCOMPARE(m_page->CurrentAction()->FindPolicy(2, 0, p), 0);
        QCOMPARE(p.stayTime, 5);
        QCOMPARE(m_page->CurrentAction()->FindPolicy(1, 0, p), 0);
        QCOMPARE(p.stayTime, 20);
        QVERIFY(m_tips->texts.isEmpty());
    }

    void nodesAndDuplicates()
    {
        // A camera may appear once per alarm type. Double clicks on a recorder or a group add
        // nothing, while one on an IP camera's device node adds its only channel.
        show(0);
        CMyDeviceListModel *model = CMyDeviceListModel::GetInstance();
        m_page->slot_DbClickDeviceTree(FindNode(model, TreeItemInfo::Device, 1)); // recorder: nothing
        m_page->slot_DbClickDeviceTree(FindNode(model, TreeItemInfo::Group, 0));  // group: nothing
        QCOMPARE(table()->rowCount(), 0);
        m_page->slot_DbClickDeviceTree(FindNode(model, TreeItemInfo::Device, 2)); // IP camera: channel 1
        m_page->slot_DbClickDeviceTree(FindNode(model, TreeItemInfo::Device, 3));
        // Device 3 has an empty name, so its row shows the address instead.
        QCOMPARE(ColumnTexts(table(), 0), (QStringList{"CamA", "127.0.0.3"}));
        QCOMPARE(ColumnTexts(table(), 1), (QStringList{"1", "1"}));
        QVERIFY(m_tips->TakeTexts().isEmpty());

        m_page->slot_DbClickDeviceTree(FindNode(model, TreeItemInfo::Device, 2));
        QCOMPARE(m_tips->TakeTexts(), QStringList{"Tip.This policy is exist!"});
        QCOMPARE(table()->rowCount(), 2);

        // Entry 2 carries type code 3, which is why the rule is looked up under GetAction(3)
        // below, next to the earlier one under code 1.
        types()->setCurrentIndex(2); // another type takes the same camera
        QCOMPARE(table()->rowCount(), 0);
        m_page->slot_DbClickDeviceTree(FindNode(model, TreeItemInfo::Device, 2));
        QVERIFY(m_tips->TakeTexts().isEmpty());
        QCOMPARE(table()->rowCount(), 1);
        QVERIFY(m_page->EditSource()->GetAction(3)->HasPolicy(2, 0));
        QVERIFY(m_page->EditSource()->GetAction(1)->HasPolicy(2, 0));
        QVERIFY(!m_source->GetAction(1)); // nothing reaches the shown source before a save
    }

    void presetAndWindowEdits()
    {
        show(0);
        addChannel(1, 0);
        addChannel(1, 1);
        m_page->slot_CellClicked(0, 2);
        Pick(child<QComboBox>("m_spPreset"), 7);
        QCOMPARE(table()->item(0, 4)->text(), QStringLiteral("7"));
        // Preset 0 stands for none, so the cell shows the "no link" text rather than a number.
        Pick(child<QComboBox>("m_spPreset"), 0);
        QCOMPARE(table()->item(0, 4)->text(), QStringLiteral("Alarm.NoLink"));

        QComboBox *window = child<QComboBox>("m_cmbWndNo");
        // Entry 0 of this combo is the automatic choice, so entry n means stored window n - 1.
        // Entry 2 asks for window 1, which the second row holds, and is refused; entry 6 stores 5
        // and shows "6". The first row thus moves from window 0 to 5.
        Pick(window, 2); // window 2 belongs to the second row
        QCOMPARE(m_tips->TakeTexts(), QStringList{"Tip.Current window exits!"});
        Pick(window, 0); // automatic: nothing
        Pick(window, 6);
        QVERIFY(m_tips->texts.isEmpty());
        QCOMPARE(windows(), (std::vector<int>{5, 1}));
        QCOMPARE(table()->item(0, 2)->text(), QStringLiteral("6"));

        m_page->slot_CellClicked(1, 0); // the controls show the row
        QCOMPARE(window->currentIndex(), 2);
    }

    void decoderLinks()
    {
        // Id 99 matches no device and gets no entry. The combo lists 4 before 5 although they are
        // passed the other way round, so entry 1 is "Dec" and entry 2 is "Dec2".
        m_fixture->dm()->SetDecoders({5, 4, 99});
        m_page->slot_updateDecoder();
        QComboBox *decoder = child<QComboBox>("m_cmbDecoder");
        QComboBox *output = child<QComboBox>("m_cmbDecoderChannel");
        QCOMPARE(ComboTexts(decoder), (QStringList{"Alarm.NoLink", "Dec", "Dec2"}));
        QCOMPARE(decoder->itemData(2).toInt(), 5);

        show(0);
        addChannel(1, 0);
        addChannel(1, 1);
        m_page->slot_CellClicked(0, 0);
        // A decoder alone is not a link yet: the outputs are filled in, but the row reads "no
        // link" until one is picked.
        Pick(decoder, 1);
        QCOMPARE(ComboTexts(output),
                 (QStringList{"Alarm.NoLink", "Alarm.Channel1", "Alarm.Channel2", "Alarm.Channel3", "Alarm.Channel4"}));
        QCOMPARE(table()->item(0, 5)->text(), QStringLiteral("Alarm.NoLink"));
        Pick(output, 2);
        QCOMPARE(table()->item(0, 5)->text(), QStringLiteral("Dec:2"));
        AlarmLinkPolicy p;
        m_page->CurrentAction()->FindPolicy(1, 0, p);
        // Entry 2 of the outputs is stored as 1, since entry 0 means no link and outputs count
        // from 0. The table shows "Dec:2", the number counted from 1.
        QCOMPARE(p.Decoder, 4);
        QCOMPARE(int(p.DecoderChanner), 1);

        Pick(decoder, 1); // picking a decoder again clears the link until an output is picked
        m_page->CurrentAction()->FindPolicy(1, 0, p);
        QCOMPARE(p.Decoder, 0);
        QCOMPARE(int(uint16_t(p.DecoderChanner)), 0xFFFF);
        // Links the first row again, so that output 2 is taken when the second row asks for it
        // below.
        Pick(output, 2);

        m_page->slot_CellClicked(1, 0);
        QCOMPARE(decoder->currentIndex(), 0);
        Pick(decoder, 1);
        Pick(output, 2);
        // One decoder output serves one row. The refused pick leaves the decoder chosen, so output
        // 3 can be picked straight after.
        QCOMPARE(m_tips->TakeTexts(), QStringList{"Tip.The decorder channel is used!"});
        Pick(output, 3);
        QCOMPARE(table()->item(1, 5)->text(), QStringLiteral("Dec:3"));

        m_page->slot_CellClicked(0, 0); // the controls follow the row's link
        QCOMPARE(decoder->currentIndex(), 1);
        QCOMPARE(output->currentIndex(), 2);

        // A decoder deleted since: its rows read "no link".
        m_fixture->dm()->DeleteDevice(4);
        m_page->slot_updateDecoder();
        QCOMPARE(ComboTexts(decoder), (QStringList{"Alarm.NoLink", "Dec2"}));
        // Switching the type away and back fills the table anew, which makes the rows drop the
        // text of the deleted decoder.
        types()->setCurrentIndex(1);
        types()->setCurrentIndex(0);
        QCOMPARE(ColumnTexts(table(), 5), (QStringList{"Alarm.NoLink", "Alarm.NoLink"}));
    }

    void saveNeedsALinkageObject()
    {
        show(0);
        QSignalSpy saved(m_page.get(), &CAlarmLinkagePage::sig_saveAlarmSource);
        // The first save finds no rule at all, the second finds a type whose only rule was
        // deleted. Both are refused alike: no signal is sent and the source gets no action for
        // type 1.
        child<CPictureButton>("m_btnSave")->click();
        addChannel(1, 0);
        deleteRow(0);
        child<CPictureButton>("m_btnSave")->click();
        QCOMPARE(m_tips->TakeTexts(), (QStringList{"Tip.Please add at least one linkage object!",
                                                   "Tip.Please add at least one linkage object!"}));
        QCOMPARE(saved.count(), 0);
        QVERIFY(!m_source->GetAction(1));
    }

    void saveCopiesEveryTypeAndCancelRestores()
    {
        // Rules are kept per type while the operator switches between types, but the sound and
        // recording switches are not. A save copies the rules of all edited types into the source;
        // Cancel throws the working copy away and takes the source's state again.
        show(0);
        addChannel(1, 0);
        child<CPictureButton>("m_btnSound")->setChecked(true);
        child<QCheckBox>("m_ckLinkSave")->setChecked(true);
        child<QComboBox>("m_cmbTimeAfter")->setCurrentIndex(5); // 120
        types()->setCurrentIndex(1);
        addChannel(2, 0);
        types()->setCurrentIndex(0);
        QSignalSpy saved(m_page.get(), &CAlarmLinkagePage::sig_saveAlarmSource);
        child<CPictureButton>("m_btnSave")->click();
        QCOMPARE(saved.count(), 1);
        // The switches were dropped by changing type; the rows were not.
        QCOMPARE(int(m_source->GetAction(1)->Sound), 0);
        QVERIFY(m_source->GetAction(2)->HasPolicy(2, 0));

        // Set again without a change of type before the save, so this time the switches reach the
        // source.
        child<CPictureButton>("m_btnSound")->setChecked(true);
        child<QCheckBox>("m_ckLinkSave")->setChecked(true);
        child<QComboBox>("m_cmbTimeAfter")->setCurrentIndex(1); // 40
        child<CPictureButton>("m_btnSave")->click();
        const AlarmTypeLink *motion = m_source->GetAction(1);
        QCOMPARE(int(motion->Sound), 1);
        QCOMPARE(int(motion->AlarmRecord), 1);
        QCOMPARE(int(motion->TimeAfter), 40);
        QCOMPARE(int(motion->TimeBefore), 40);

        // Edits in two types, then Cancel: both gone, the saved rows shown.
        addChannel(1, 5);
        types()->setCurrentIndex(1);
        deleteRow(0);
        types()->setCurrentIndex(0);
        child<CPictureButton>("m_btnCancel")->click();
        // Only channel 0, shown as "1", was saved for motion, so the added channel 5 is gone. The
        // row deleted under the second type is back as well.
        QCOMPARE(ColumnTexts(table(), 1), QStringList{"1"});
        QVERIFY(!m_page->EditSource()->GetAction(1)->HasPolicy(1, 5));
        QVERIFY(m_page->EditSource()->GetAction(2)->HasPolicy(2, 0));
        types()->setCurrentIndex(1);
        QCOMPARE(ColumnTexts(table(), 0), QStringList{"CamA"});
        QVERIFY(m_tips->texts.isEmpty());
    }

    void recordTimeMustBeChosen()
    {
        show(0);
        addChannel(1, 0);
        child<QCheckBox>("m_ckLinkSave")->setChecked(true);
        // Index -1 leaves the combo without a choice. With recording switched on, that stops the
        // save before anything is copied or signalled.
        child<QComboBox>("m_cmbTimeAfter")->setCurrentIndex(-1);
        QSignalSpy saved(m_page.get(), &CAlarmLinkagePage::sig_saveAlarmSource);
        child<CPictureButton>("m_btnSave")->click();
        QCOMPARE(m_tips->TakeTexts(), QStringList{"Tip.Please select the true alarm link record save time!"});
        QCOMPARE(saved.count(), 0);
        QVERIFY(!m_source->GetAction(1));
    }

    // The policy table is light: on the default skin every row's text, selected or not, stands out from
    // its cell (contrast at least 3), and so does the row's delete button.
    void rowsReadableOnTheDefaultSkin()
    {
        const skinlook::DefaultSkin skin;
        QVERIFY(skin.Applied());
        show(0);
        for (int channel = 0; channel < 3; ++channel)
            addChannel(1, channel);
        QCOMPARE(table()->rowCount(), 3);
        // The device tree's model names no column: no bare "1" above the tree.
        QVERIFY(child<QTreeView>("m_treeDevice")->isHeaderHidden());
        // Selecting the middle row gives the picture both selected and unselected rows, which are
        // drawn in different colours.
        table()->selectRow(1);
        m_page->resize(1010, 700);
        // Lets the pending layout and paint events run, so that the picture and the cell
        // rectangles belong to the new size.
        QCoreApplication::processEvents();
        // The viewport is grabbed, not the whole table, because visualItemRect gives positions
        // within the viewport.
        const QImage shot = table()->viewport()->grab().toImage();
        for (int row = 0; row < table()->rowCount(); ++row) {
            for (int column : {0, 1, 2, 3}) {
                // One pixel is cut off each side, so that the lines between the cells do not count
                // as contrast.
                const QRect cell = table()->visualItemRect(table()->item(row, column)).adjusted(1, 1, -1, -1);
                const double contrast = skinlook::StrongestContrast(shot, cell);
                QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("row %1 column %2: contrast %3")
                                                         .arg(row).arg(column).arg(contrast, 0, 'f', 2)));
            }
            // The button is a widget of its own, so it is grabbed separately and measured over its
            // own rectangle.
            QWidget *remove = table()->cellWidget(row, 6);
            const double contrast = skinlook::StrongestContrast(remove->grab().toImage(), remove->rect());
            QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("delete of row %1: contrast %2")
                                                     .arg(row).arg(contrast, 0, 'f', 2)));
        }
    }

    void hidingForgetsTheSource()
    {
        show(0);
        addChannel(1, 0);
        m_page->slot_ShowAlarmPage(false);
        QVERIFY(!m_page->isVisible());
        QVERIFY(!m_page->CurrentSource());
        // From here on, any use of the old source by the page would read freed memory. Save and
        // Cancel must do nothing at all: the only message expected at the end comes from adding a
        // camera.
        m_source.reset(); // the list may free it now
        child<CPictureButton>("m_btnSave")->click();
        child<CPictureButton>("m_btnCancel")->click();
        addChannel(1, 1);
        QCOMPARE(m_tips->TakeTexts(), QStringList{"Tip.Please first set the alarm source!"});
    }
};

// Provides main() with the QApplication that widgets need. The .moc file is included after it
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestAlarmLinkagePage)
#include "tst_alarmlinkagepage.moc"

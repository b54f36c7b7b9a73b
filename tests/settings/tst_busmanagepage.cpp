// The business tab's hub: sections by rights, the skin's column side, the
// pages made once and kept, and the section switches' side effects.
#include "../data/devicetreefixture.h"
#include "../emap/modalanswer.h"
#include "../widgets/widgetfixture.h"

#include "alarms/alarmlinkagepage.h"
#include "alarms/alarmsourcelist.h"
#include "core/appcontext.h"
#include "data/datamanager.h"
#include "data/mydevicelistmodel.h"
#include "tours/xmlmonitorscheme.h"
#include "emap/emapeditpage.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "settings/busmanagepage.h"
#include "settings/storeplanpage.h"
#include "tours/monitorplanwidget.h"
#include "tours/monitortasklist.h"
#include "tvwall/tvwalloption.h"
#include "tvwall/tvwallpage.h"
#include "widgets/mylistitem.h"
#include "widgets/mytoolbox.h"
#include "widgets/toolboxitem.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Device 9 is the one device of the store, placed in organisation 0. Both tasks of kScheme use
// channel id 9, so a changed ID here has to be changed there too.
const char kData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<GlobalID ID=\"20\" />\n"
    "<DeviceInfo>\n"
    "    <Device ID=\"9\" bIp=\"0\" MAC=\"\" DevName=\"Cam\" Adress=\"127.0.0.9\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n"
    "</DeviceInfo>\n"
    "<OrgInfo>\n"
    "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n"
    "</OrgInfo>\n";

// The two tasks give the tour list two entries, A at index 0 and B at index 1.
// tourSwitchSelectsFirstTask needs the second one to move the selection away from the first and
// see it come back.
const char kScheme[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<MonitorScheme>\n"
    "    <Tasks idCreator=\"5\">\n"
    "        <Task id=\"3\" name=\"A\" windows=\"1\">\n"
    "            <Window wndNO=\"1\"><Channel id=\"9\" no=\"0\" subStream=\"1\" timeSpan=\"20\" presetPos=\"0\" /></Window>\n"
    "        </Task>\n"
    "        <Task id=\"4\" name=\"B\" windows=\"1\">\n"
    "            <Window wndNO=\"1\"><Channel id=\"9\" no=\"0\" subStream=\"1\" timeSpan=\"20\" presetPos=\"0\" /></Window>\n"
    "        </Task>\n"
    "    </Tasks>\n"
    "</MonitorScheme>\n";

// One line of the string table, in the form key=text. The short text is what leavingChangedMapAsks
// expects in the dialog, so that check doesn't depend on a shipped translation.
const char kStrings[] =
    "Tip.The map setting has changed,do you want to save now?=MAP CHANGED\n";

// Each listed number is a bit position, not a mask: Bits({0, 6}) is 1 | 64 = 65. An empty list
// gives 0, a repeated number changes nothing, and a position has to fit an int.
int Bits(std::initializer_list<int> rights)
{
    int word = 0;
    for (int r : rights)
        word |= 1 << r;
    return word;
}

} // namespace

// Each test calls Login first, which builds a fresh page over a fresh run folder. cleanup() then
// takes everything down again, after each data row as well, so no right, page or singleton carries
// over to the next one.
class TestBusManagePage : public QObject
{
    Q_OBJECT

    std::unique_ptr<CWidgetFixture> m_run;
    // Declared after m_run, so that even without cleanup() the page would be destroyed before the
    // run folder.
    std::unique_ptr<CBusManagePage> m_page;

    // A run folder with the skin's column values; the user holds the rights
    // word (the name "admin" holds every right but 5 whatever the word).
    void Login(const QString &user, int rights, int leftRight = 0, int sideWidth = 190,
               const QByteArray &strings = kStrings)
    {
        // The order below matters. The style file is in place before the fixture is activated, and
        // the user's name, rights and scheme are set before the page is made, because the tests
        // read its sections straight after construction.
        m_run = std::make_unique<CWidgetFixture>();
        m_run->Write(QStringLiteral("Resources/OEMStyle.conf"),
                     QByteArray("[MAININTERFACR_SEG]\nleftright=") + QByteArray::number(leftRight)
                         + "\nplaybackSideWidth=" + QByteArray::number(sideWidth)
                         + "\nplaybackSideContentMargin=2:3:4:5\n");
        // The strings are passed in by the caller, so a test can give a section title of its own.
        // The default is kStrings alone.
        m_run->Activate(strings);
        const QString folder = m_run->Path(QStringLiteral("User/") + user);
        m_run->Write(QStringLiteral("User/") + user + QStringLiteral("/MonitorScheme.xml"), kScheme);
        CDataManager *dm = LoadDeviceStore(folder, kData);
        dm->m_userName = user;
        // The rights are written after the store is loaded, on the manager that LoadDeviceStore
        // returned. The page made further down takes its sections from this word and the user
        // name.
        dm->GetCurrentUserInfo()->UserPower = rights;
        dm->GetMonitorScheme()->Load((folder + QStringLiteral("/MonitorScheme.xml")).toUtf8().constData());
        CMyDeviceListModel::GetInstance();
        // The wall's and the map's requests are caught, not sent.
        CConfigureHandle::GetInstance()->SetPoster([](const MdlMessage &) {});
        // Both posters are set before the page exists, so requests made while it is being built
        // are swallowed as well.
        CDeviceHandle::GetInstance()->SetPoster([](const MdlMessage &) {});
        m_page = std::make_unique<CBusManagePage>();
        // A fixed size, well above the widest column tested (280), leaves room for the right area
        // and keeps the layout alike in each run.
        m_page->resize(1000, 600);
    }

    // The kinds in the order of their tool box index. A kind is a fixed number for a section,
    // while its index depends on which sections are granted: with rights 5 and 7, kind 2 is at
    // index 0 and kind 3 at index 1.
    QList<int> Kinds() const { return m_page->Sections().values(); }
    // Takes the index in the tool box, not the kind. Pressing the section that is already open
    // still has an effect: the tour section selects its first task again and the alarm section
    // closes.
    void Press(int index) { m_page->ToolBox()->setCurrentItem(index); }
    QWidget *RightArea() const { return m_page->findChild<QWidget *>(QStringLiteral("widget")); }
    // Counts the pages now in the right area's layout. Pages that were made but are not on show
    // don't count, so the tests expect 0 or 1.
    int RightCount() const { return RightArea()->layout()->count(); }

private slots:
    // Runs once before the tests, so that a value inherited from the calling shell can't influence
    // them.
    void initTestCase() { qunsetenv("ORV3_TIPS_AUTOCLOSE"); }

    void cleanup()
    {
        // The page goes first, while the singletons it was built on still exist, and the run
        // folder goes last, after the objects that were loaded from it.
        m_page.reset();
        CConfigureHandle::ReleaseInstance();
        CDeviceHandle::ReleaseInstance();
        CMyDeviceListModel::ReleaseInstance();
        CDataManager::ReleaseInstance();
        m_run.reset();
    }

    // The rows pin which right opens which kind: bit 0 gives 1, bit 5 gives 2, bit 6 gives 4 and
    // bit 7 gives 3. Bits 1, 2 and 4 open nothing. The administrator lacks just kind 2, which
    // hangs on bit 5.
    void sectionsFollowRights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QList<int>>("kinds");
        QTest::newRow("tours and alarms") << "op" << Bits({0, 6}) << QList<int>{1, 4};
        QTest::newRow("no right") << "op" << 0 << QList<int>{};
        QTest::newRow("other rights only") << "op" << Bits({1, 2, 4}) << QList<int>{};
        QTest::newRow("administrator") << "admin" << 0 << QList<int>{0, 1, 3, 4};
        QTest::newRow("every bit") << "op" << 0xff << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("wall and map") << "op" << Bits({5, 7}) << QList<int>{2, 3};
    }
    void sectionsFollowRights()
    {
        QFETCH(QString, user);
        QFETCH(int, rights);
        QFETCH(QList<int>, kinds);
        Login(user, rights);
        QCOMPARE(Kinds(), kinds);
        // The indexes have to run from 0 without gaps, however many kinds are left out. Three
        // granted sections, for example, must have the keys 0, 1, 2.
        QCOMPARE(m_page->Sections().keys(), [&] {
            QList<int> indexes;
            for (int i = 0; i < kinds.size(); ++i)
                indexes << i;
            return indexes;
        }());
        QCOMPARE(m_page->ToolBox()->count(), kinds.size());
        // Only the granted sections' contents exist.
        QCOMPARE(m_page->TaskList() != nullptr, kinds.contains(1));
        QCOMPARE(m_page->TVWallOption() != nullptr, kinds.contains(2));
        QCOMPARE(m_page->AlarmSourceList() != nullptr, kinds.contains(4));

        m_page->show();
        // show() alone is not the opening: this slot is what selects the first section. With no
        // section it must leave the current page null.
        m_page->slot_showBusImage();
        if (kinds.isEmpty()) {
            // Nothing to open: no page, and an index without a section does nothing.
            QCOMPARE(m_page->CurrentPage(), nullptr);
            m_page->switchPage(0);
            QCOMPARE(m_page->CurrentPage(), nullptr);
            QCOMPARE(RightCount(), 0);
        } else {
            QCOMPARE(m_page->ToolBox()->currentIndex(), 0);
        }
    }

    void columnSideAndWidth_data()
    {
        QTest::addColumn<int>("leftRight");
        QTest::newRow("column left") << 0;
        QTest::newRow("column right") << 1;
    }
    // The column has one fixed width, so minimum and maximum are both compared with the skin's
    // 190. The margins follow the order left, top, right, bottom, so 2:3:4:5 becomes QMargins(2,
    // 3, 4, 5).
    void columnSideAndWidth()
    {
        QFETCH(int, leftRight);
        Login(QStringLiteral("admin"), 0, leftRight);
        auto *layout = m_page->findChild<QHBoxLayout *>(QStringLiteral("pageLayout"));
        QWidget *options = m_page->findChild<QWidget *>(QStringLiteral("Options"));
        QVERIFY(layout && options);
        // leftright=0 puts the column at layout index 0 and the right area at 1, and leftright=1
        // swaps the two.
        QCOMPARE(layout->indexOf(options), leftRight ? 1 : 0);
        QCOMPARE(layout->indexOf(RightArea()), leftRight ? 0 : 1);
        QCOMPARE(options->minimumWidth(), 190);
        QCOMPARE(options->maximumWidth(), 190);
        QCOMPARE(options->layout()->contentsMargins(), QMargins(2, 3, 4, 5));
        QVERIFY(options->styleSheet().startsWith(QStringLiteral("QWidget#Options{border-right:1px solid gray;")));
    }

    void columnFitsItsTitles_data()
    {
        // A first title `text` px wide in bold: whole where the column may grow to hold it, up to the skin's width.
        QTest::addColumn<int>("sideWidth");
        QTest::addColumn<int>("text");
        QTest::addColumn<int>("column"); // -1: wider than 210, within the skin's width
        QTest::addColumn<bool>("whole");
        // With a skin width of 280 the column ends at 210 for short titles, between 210 and 280
        // for a title of about 220 px, and at 280 for one of 400 px, which is then cut. A skin
        // width of 190 is below 210 and is kept as it is.
        QTest::newRow("short titles: the column's bounds") << 280 << 100 << 210 << true;
        QTest::newRow("a long title: wider") << 280 << 220 << -1 << true;
        QTest::newRow("a very long title: the skin's width") << 280 << 400 << 280 << false;
        QTest::newRow("a narrow skin keeps its width") << 190 << 220 << 190 << false;
    }
    void columnFitsItsTitles()
    {
        QFETCH(int, sideWidth);
        QFETCH(int, text);
        QFETCH(int, column);
        QFETCH(bool, whole);
        // The title is measured in bold because the open section draws its title in bold, which is
        // the wider case the column has to allow for.
        QFont bold = QApplication::font();
        bold.setBold(true);
        QString title = QStringLiteral("Plans");
        // Grows the title one letter at a time until it reaches the wanted width. It therefore
        // ends at most one letter above `text`, whatever font the machine has.
        while (QFontMetrics(bold).horizontalAdvance(title) < text)
            title += QLatin1Char('s');
        // The made-up title goes in as the text of the first section, which the administrator has.
        // It must be ready before Login, since the string table is activated there and the column
        // width is settled while the page is built.
        Login(QStringLiteral("admin"), 0, 0, sideWidth,
              QByteArray(kStrings) + "busm.storagemanage=" + title.toUtf8() + "\n");
        QWidget *options = m_page->findChild<QWidget *>(QStringLiteral("Options"));
        QCOMPARE(options->minimumWidth(), options->maximumWidth());
        if (column > 0)
            QCOMPARE(options->maximumWidth(), column);
        else
            QVERIFY2(options->maximumWidth() > 210 && options->maximumWidth() < sideWidth,
                     qPrintable(QString::number(options->maximumWidth())));
        m_page->show();
        m_page->slot_showBusImage();
        // Lets pending layout events run, so that the item has its final width before it is
        // measured.
        QApplication::processEvents();
        auto *first = m_page->ToolBox()->findChildren<CToolBoxItem *>().value(0);
        QVERIFY(first);
        QVERIFY(first->font().bold()); // its section is open
        const QFontMetrics fm(first->font());
        // elidedText returns the text unchanged when it fits, so equality means the title is shown
        // whole. The 20 px taken off are the part of the item's width not available to the title.
        QVERIFY2((fm.elidedText(title, Qt::ElideRight, first->width() - 20) == title) == whole,
                 qPrintable(QStringLiteral("%1 px for %2 px")
                                .arg(first->width() - 20)
                                .arg(fm.horizontalAdvance(title))));
    }

    // Walks the administrator's four sections: store plan at 0, tours at 1, map at 2 and alarms at
    // 3. A second opening has to return to the first section even though another one was left
    // open.
    void everyOpeningOpensFirstSection()
    {
        Login(QStringLiteral("admin"), 0);
        m_page->show();
        m_page->slot_showBusImage();
        CStorePlanPage *plan = m_page->StorePlanPage();
        QVERIFY(plan);
        QCOMPARE(m_page->CurrentPage(), plan);
        QVERIFY(plan->isVisible());

        Press(1); // tours
        QCOMPARE(m_page->CurrentPage(), m_page->PlanWidget());
        QVERIFY(!plan->isVisible());
        QCOMPARE(RightCount(), 1);

        m_page->slot_showBusImage();
        // Counts the calls of slot_showBusImage, two by now. The plain show() and the section
        // switches in between don't add to it.
        QCOMPARE(m_page->ShownCount(), 2);
        QCOMPARE(m_page->ToolBox()->currentIndex(), 0);
        QCOMPARE(m_page->CurrentPage(), plan);
        QVERIFY(plan->isVisible());
        QVERIFY(!m_page->PlanWidget()->isVisible());
        QCOMPARE(RightCount(), 1);

        // Every page is made once, however often its section opens.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < m_page->ToolBox()->count(); ++i)
                Press(i);
        }
        // findChildren also finds hidden pages and those taken out of the layout, so a page made a
        // second time would show up here as a count of 2.
        QCOMPARE(m_page->findChildren<CStorePlanPage *>().size(), 1);
        QCOMPARE(m_page->findChildren<CMonitorPlanWidget *>().size(), 1);
        QCOMPARE(m_page->findChildren<CEMapEditPage *>().size(), 1);
        QCOMPARE(m_page->findChildren<CAlarmLinkagePage *>().size(), 1);
        // The administrator has no TV-wall section, yet one wall page exists: opening the alarm
        // section makes it.
        QCOMPARE(m_page->findChildren<CTVWallPage *>().size(), 1);
        QCOMPARE(m_page->StorePlanPage(), plan);
        QVERIFY(RightCount() <= 1);
    }

    void tourSwitchSelectsFirstTask()
    {
        Login(QStringLiteral("op"), Bits({0, 3}));
        m_page->show();
        // Opens the tours directly, without slot_showBusImage. Rights 0 and 3 put the store plan
        // at index 0 and the tours at index 1.
        Press(1);
        CMonitorTaskList *list = m_page->TaskList();
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->currentIndex(), 0);
        QVERIFY(m_page->PlanWidget()->isVisible());

        // Moves the selection to the second task first. Otherwise the index would be 0 anyway and
        // the switch would prove nothing.
        list->setCurrentIndex(1);
        Press(0);
        Press(1);
        QCOMPARE(list->currentIndex(), 0);
        // Pressing the open tour section selects the first task too.
        list->setCurrentIndex(1);
        Press(1);
        QCOMPARE(list->currentIndex(), 0);

        // The editor renames the list's current entry.
        emit m_page->PlanWidget()->taskNameChanged(QStringLiteral("Renamed"));
        QCOMPARE(list->item(0)->ItemText(), QStringLiteral("Renamed"));
    }

    void leavingChangedMapAsks_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("changed map") << true;
        QTest::newRow("unchanged map") << false;
    }
    void leavingChangedMapAsks()
    {
        QFETCH(bool, changed);
        Login(QStringLiteral("op"), Bits({3, 7}));
        m_page->show();
        Press(1); // e-map
        CEMapEditPage *editor = m_page->EMapEditPage();
        QVERIFY(editor);
        QCOMPARE(m_page->CurrentPage(), editor);
        // Calls the slot by name, as the map would report an edit. invokeMethod returns false if
        // there is no such slot, so a renamed slot fails here instead of turning the row into the
        // unchanged case.
        if (changed)
            QVERIFY(QMetaObject::invokeMethod(editor, "onMapChanged"));

        // Set up before the switch, because the question comes up inside Press(0) and has to be
        // answered before that call can return.
        ModalAnswer answer("TipsDlg", ModalAnswer::Press("m_CancelBtn"));
        Press(0);
        QCOMPARE(answer.Answered(), changed ? 1 : 0);
        if (changed)
            QCOMPARE(answer.Texts(), QStringList{QStringLiteral("MAP CHANGED")});
        // Cancel threw the edits away: leaving again asks nothing.
        QVERIFY(!editor->changed());
        QCOMPARE(m_page->CurrentPage(), m_page->StorePlanPage());
        Press(1);
        Press(0);
        QCOMPARE(answer.Answered(), changed ? 1 : 0);
    }

    void alarmSectionToggles()
    {
        Login(QStringLiteral("op"), Bits({6}));
        // Attached after the page is built, so it counts only the refreshes caused by opening the
        // section.
        QSignalSpy refresh(m_page.get(), &CBusManagePage::sig_RefreshAlarmSourceList);
        m_page->show();
        m_page->slot_showBusImage();
        CAlarmLinkagePage *editor = m_page->AlarmLinkagePage();
        QVERIFY(editor);
        // Being the current page and being visible are two different things here: the editor is
        // already current and in the layout while it stays hidden.
        QCOMPARE(m_page->CurrentPage(), editor);
        QCOMPARE(refresh.count(), 1);
        // Shown only when the source list asks for it.
        QVERIFY(!editor->isVisible());
        emit m_page->AlarmSourceList()->sig_ShowAlarmPage(true);
        QVERIFY(editor->isVisible());
        // The TV-wall page exists, hidden, without the TV-wall right.
        QVERIFY(m_page->TVWallPage());
        QVERIFY(!m_page->TVWallPage()->isVisible());

        Press(0); // the open alarm section closes
        QCOMPARE(m_page->CurrentPage(), nullptr);
        QVERIFY(!editor->isVisible());
        QCOMPARE(RightCount(), 0);
        // Closing the section must not refresh the list, so the count stays at 1 until the section
        // opens again.
        QCOMPARE(refresh.count(), 1);

        Press(0); // and opens again, refreshing the list
        QCOMPARE(m_page->CurrentPage(), editor);
        QCOMPARE(refresh.count(), 2);
        QCOMPARE(RightCount(), 1);
        QCOMPARE(m_page->findChildren<CAlarmLinkagePage *>().size(), 1);
        QCOMPARE(m_page->findChildren<CTVWallPage *>().size(), 1);
    }

    void wallPageFromAlarmSectionShownLater()
    {
        Login(QStringLiteral("op"), Bits({5, 6}));
        QCOMPARE(Kinds(), (QList<int>{2, 4}));
        m_page->show();
        // Rights 5 and 6 put the wall at index 0 and the alarms at index 1. Opening the alarms
        // first makes the wall page before its own section has been used.
        Press(1); // alarms first
        CTVWallPage *wall = m_page->TVWallPage();
        QVERIFY(wall);
        QVERIFY(!wall->isVisible());

        Press(0); // the TV-wall section shows that same page
        // Comparing pointers shows that the wall section takes over the existing page. The count
        // of 1 at the end rules out a second one beside it.
        QCOMPARE(m_page->TVWallPage(), wall);
        QCOMPARE(m_page->CurrentPage(), wall);
        QVERIFY(wall->isVisible());
        QVERIFY(!m_page->AlarmLinkagePage()->isVisible());
        QCOMPARE(RightCount(), 1);
        QCOMPARE(m_page->findChildren<CTVWallPage *>().size(), 1);
    }
};

// Supplies main() with the Qt application that the widgets need. The class with Q_OBJECT is
// declared in this source file, so its moc output is included below.
QTEST_MAIN(TestBusManagePage)
#include "tst_busmanagepage.moc"

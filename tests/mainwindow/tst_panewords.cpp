// What a live pane says follows what the pane does, through the whole main window: a pane waiting for its device
// says so, and keeps saying it when the user selects it and then another pane (selecting a pane changes its frame,
// never its words); a pane that plays says nothing.
#include "mainwindowfixture.h"

#include "../statewait.h"
#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "data/playwndinfo.h"
#include "hub/controllers/devicehandle.h"
#include "live/displaywidget.h"
#include "mainwindow/mainwidget.h"

#include <panegrid.h>
#include <qmylabel.h>

#include <QMouseEvent>
#include <QtTest>

#include <memory>

namespace {

const int kDevice = 11;

void Press(QWidget *w)
{
    const QPoint at = w->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

} // namespace

class TestPaneWords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    }
    void cleanup()
    {
        CDeviceHandle::GetInstance()->SetPoster(nullptr);
        if (m_window) {
            m_window->CloseAllWork();
            delete m_window;
            m_window = nullptr;
        }
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        m_tree.reset();
    }

    void selectingWaitingPanesKeepsTheirWords();

private:
    std::unique_ptr<CMainWindowTree> m_tree;
    CMainWidget *m_window = nullptr;
};

// 16 panes, two of them (the 7th and 8th) showing channels of a recorder that is not logged in (nothing answers
// for it): both say they wait for its login. The user clicks the 7th, then the 8th: each is selected in turn and both
// keep their words. Once the 7th plays, its refresh takes its words away.
void TestPaneWords::selectingWaitingPanesKeepsTheirWords()
{
    m_tree.reset(new CMainWindowTree);
    m_tree->SetLogo(QSize(400, 40));
    m_tree->Login(QStringLiteral("admin"), 0, {{kDevice, QStringLiteral("Gate"), QStringLiteral("127.0.0.1"), 1}});
    CDataManager::GetInstance()->SetProgramFolder(m_tree->Bin());
    m_window = new CMainWidget(CLanguageManage::GetInstance());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    auto *page = m_window->findChild<CDisplayWidget *>();
    QVERIFY(page);
    page->setPageNum(16);
    CPaneGrid *grid = page->Grid();
    auto label = [grid](int pane) { return static_cast<QMyLabel *>(grid->GetHWND(pane)); };
    WAIT_VERIFY(label(7)->isVisible());

    // The recorder's logins go nowhere: it stays away.
    QList<int> posted;
    CDeviceHandle::GetInstance()->SetPoster([&posted](const MdlMessage &m) { posted << int(m.code); });
    QVERIFY(CDataManager::GetInstance()->GetLoginState(kDevice) != 2);
    CDeviceHandle::GetInstance()->OpenVideo(kDevice, 0, 1, 6, 1);
    CDeviceHandle::GetInstance()->OpenVideo(kDevice, 1, 1, 7, 1);
    // The window's login queue finds nothing listening at the recorder's address: that is why the panes wait.
    const QString waiting = CInitLanguage::Translate(QStringLiteral("Tip.Waiting for the device:Connection refused"));
    QVERIFY(!waiting.isEmpty());
    for (int pane : {6, 7}) {
        WAIT_COMPARE(page->PaneMessage(pane), waiting);
        QCOMPARE(label(pane)->MessageText(), waiting);
    }

    for (int pane : {6, 7}) {
        Press(label(pane));
        QCOMPARE(grid->GetCurrentWnd(), pane);
        QCOMPARE(CAppContext::GetInstance()->m_activeLivePane.load(), pane);
        QCoreApplication::processEvents();
        for (int shown : {6, 7}) {
            QVERIFY2(label(shown)->MessageText() == waiting,
                     qPrintable(QStringLiteral("pane %1 after pane %2 was selected says \"%3\"")
                                    .arg(shown + 1)
                                    .arg(pane + 1)
                                    .arg(label(shown)->MessageText())));
            QCOMPARE(page->PaneMessage(shown), waiting);
        }
    }

    // The 7th plays (its open answered): selecting it now refreshes it without words.
    CPlayWndInfo *record = CAppContext::GetInstance()->GetLivePane(6);
    {
        std::lock_guard<std::recursive_mutex> lock(*CAppContext::GetInstance()->PaneMutex());
        QCOMPARE(record->reconnecting, 1);
        record->reconnecting = 0;
    }
    Press(label(6));
    QCOMPARE(grid->GetCurrentWnd(), 6);
    QCOMPARE(label(6)->MessageText(), QString());
    QCOMPARE(label(7)->MessageText(), waiting);
}

QTEST_MAIN(TestPaneWords)
#include "tst_panewords.moc"

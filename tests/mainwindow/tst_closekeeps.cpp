// A group renamed, then the disk of the User folder refuses every write (full, or read-only) and the program is
// closed before the rename was saved, by a termination signal or by the window's close: the rename is kept in the
// user's state folder (his home on another, writable disk) and is in data.xml after the next start with room. With
// nowhere to keep it, the user is told at the close that it is lost, and again at the next start. A layout the user
// may not write is left at the close, not kept, and told once.
#include "mainwindowfixture.h"
#include "capturestderr.h"

#include "core/initlanguage.h"
#include "core/languagemanage.h"
#include "data/keptchanges.h"
#include "data/storedfile.h"
#include "data/storednotices.h"
#include "mainwindow/mainwidget.h"
#include "terminationsignals.h"
#include "../data/fillingdisk.h"
#include "../settings/lockfolder.h"
#include "../ordinaryuser.h"
#include "../statewait.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Translated(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key)).toUtf8();
}

} // namespace

class TestCloseKeeps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(QStringLiteral("SDK/SDKInfo.xml"))); // run from the program folder
    }
    void cleanup();

    void renameRefusedAtTheClose_data();
    void renameRefusedAtTheClose();
    void layoutTheUserMayNotWrite_data();
    void layoutTheUserMayNotWrite();

private:
    QString Admin() const { return m_tree->Root() + QStringLiteral("/User/admin"); }
    QString DataXml() const { return Admin() + QStringLiteral("/data.xml"); }
    // The program's close in its loop: its debug output (the boxes it shows included).
    QByteArray Close(CMainWidget *w, bool bySignal);
    // The end after the loop, as main ends it.
    void End();

    std::unique_ptr<CMainWindowTree> m_tree;
    std::unique_ptr<QTemporaryDir> m_home;
    CMainWidget *m_window = nullptr;
};

void TestCloseKeeps::cleanup()
{
    FillingDisk::Disarm();
    if (m_tree)
        LockFolder(Admin(), false);
    End();
    CDataManager::ReleaseInstance();
    CAppContext::ReleaseInstance();
    StoredNotices::Reset();
    qunsetenv("XDG_STATE_HOME");
    m_tree.reset();
    m_home.reset();
}

void TestCloseKeeps::End()
{
    if (!m_window)
        return;
    m_window->CloseAllWork();
    g_MainWidget = nullptr;
    delete m_window;
    m_window = nullptr;
}

QByteArray TestCloseKeeps::Close(CMainWidget *w, bool bySignal)
{
    return CaptureStderr([w, bySignal] {
        CTerminationSignals termination;
        QObject::connect(&termination, &CTerminationSignals::terminationRequested, w, &CMainWidget::CloseForSessionEnd);
        if (bySignal)
            QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
        else
            QTimer::singleShot(0, w, [w] { w->on_closeBtn_clicked(false, false); });
        qApp->exec();
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
    });
}

void TestCloseKeeps::renameRefusedAtTheClose_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("bySignal");
    QTest::addColumn<bool>("homeWritable");
    for (bool readOnly : {false, true}) {
        for (bool bySignal : {true, false}) {
            const QByteArray name = QByteArray(readOnly ? "read-only" : "full") + ", "
                                    + (bySignal ? "TERM" : "the window's close");
            QTest::newRow(name + ", home on another disk") << readOnly << bySignal << true;
        }
    }
    // Nowhere at all: the home on the same full disk (an empty mark still takes no room).
    QTest::newRow("full, TERM, nowhere to keep it") << false << true << false;
    QTest::newRow("full, the window's close, nowhere to keep it") << false << false << false;
}

void TestCloseKeeps::renameRefusedAtTheClose()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, bySignal);
    QFETCH(bool, homeWritable);
    m_tree.reset(new CMainWindowTree);
    m_home.reset(new QTemporaryDir);
    const QString state = homeWritable ? m_home->path() + QStringLiteral("/state")
                                       : m_tree->Root() + QStringLiteral("/home/state");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    m_tree->Login(QStringLiteral("admin"), 0, {{11, QStringLiteral("Gate"), QStringLiteral("127.0.0.1"), 1}});
    const QByteArray before = Read(DataXml());
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.recoverPreview = false;
    m_window = new CMainWidget(CLanguageManage::GetInstance());
    g_MainWidget = m_window;
    m_window->show();

    GroupEntry north;
    QCOMPARE(dm->GetGroup(1, &north), 0);
    north.SetName("Renamed North");
    dm->ModifyGroup(north);
    QVERIFY(dm->GetDeviceStore()->HasUnsavedChanges());

    if (readOnly) {
        if (!LockFolder(Admin(), true))
            QSKIP("the folder cannot be locked here");
    } else {
        FillingDisk::Arm(homeWritable ? m_tree->Root() + QStringLiteral("/User") : m_tree->Root(), 0);
    }
    const QByteArray closing = Close(m_window, bySignal);
    End();
    CDataManager::ReleaseInstance();
    FillingDisk::Disarm();
    QVERIFY(LockFolder(Admin(), false));
    QCOMPARE(Read(DataXml()), before);

    // Told before the end: in the window's box, or on the debug output where nobody is there to answer one.
    const QByteArray kept = Translated(CDataManager::kDeviceListKeptKey);
    const QByteArray lost = Translated(CDataManager::kDeviceListLostKey);
    const QByteArray told = homeWritable ? kept : lost;
    QVERIFY2(closing.contains(told), closing.right(3000).constData());
    QVERIFY(!closing.contains(homeWritable ? lost : kept));
    if (!bySignal)
        QVERIFY2(closing.contains("TipsDlg: " + told), closing.right(3000).constData());
    // Nothing promises a save the program will not live to make (each of these ends "saved as soon as ...").
    for (const char *promise : {"Tip.The device list could not be saved. The file stays as it was:",
                                "Tip.The device list could not be saved: the disk is full. The file stays as it was:",
                                "Tip.The device list could not be saved: its disk is read-only. The file stays as it was:",
                                "Tip.The device list could not be saved: its folder may not be written. The file stays as it was:"})
        QVERIFY2(!closing.contains(Translated(promise)), promise);
    QCOMPARE(KeptChanges::Has(DataXml()), homeWritable);

    // The next start, with room: a new process, whose notices are shown in boxes again.
    StoredNotices::Reset();
    dm = CDataManager::GetInstance();
    dm->SetProgramFolder(m_tree->Bin());
    dm->m_userName = QStringLiteral("admin");
    dm->m_userFolder = Admin();
    const QByteArray starting = CaptureStderr([this, dm] {
        dm->LoadDeviceData();
        // What the close kept to tell, as the window's session shows it.
        StoredNotices::BeginSession(Admin());
        StoredNotices::ShowKept(Admin());
        WAIT_VERIFY(StoredNotices::Waiting() == 0);
        QCoreApplication::processEvents();
    });
    // Told once: the close's own box was read there; a close by a signal, with nobody to read a box, tells it
    // at this start (where the notice could be kept: with nowhere, the mark of the loss tells it).
    QCOMPARE(starting.count("TipsDlg: " + told), bySignal && homeWritable ? 1 : 0);
    if (homeWritable) {
        WAIT_VERIFY(Read(DataXml()).contains("OrgName=\"Renamed North\""));
        WAIT_VERIFY(!KeptChanges::Has(DataXml()));
        QVERIFY(Read(DataXml()).contains("DevName=\"Gate\""));
    } else {
        QVERIFY2(starting.contains("TipsDlg: " + Translated(CDataManager::kDeviceListLostBeforeKey)),
                 starting.right(3000).constData());
        QCOMPARE(Read(DataXml()), before);
    }
}

void TestCloseKeeps::layoutTheUserMayNotWrite_data()
{
    QTest::addColumn<bool>("anotherUsers");
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("his own 0444, TERM") << false << true;
    QTest::newRow("his own 0444, the window's close") << false << false;
    QTest::newRow("another user's 0444, TERM") << true << true;
}

// A layout the user may not write is left as it is at the close, whatever the close keeps for the next start
// besides (the notice that says so): nothing is kept to take its place, and it is told once, as read-only.
void TestCloseKeeps::layoutTheUserMayNotWrite()
{
    QFETCH(bool, anotherUsers);
    QFETCH(bool, bySignal);
    if (anotherUsers && !OrdinaryUser::WhyNot().isEmpty())
        QSKIP(OrdinaryUser::WhyNot().constData());
    m_tree.reset(new CMainWindowTree);
    m_home.reset(new QTemporaryDir);
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_home->path() + QStringLiteral("/state")));
    m_tree->Login(QStringLiteral("admin"), 0, {{11, QStringLiteral("Gate"), QStringLiteral("127.0.0.1"), 1}});
    // A pane of a device the list no longer holds: this run's layout differs from the file's.
    const QString layout = Admin() + QStringLiteral("/preview.xml");
    const QByteArray stored = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview><monitor ScreenNumber=\"4\" "
                              "bProj=\"0\" ProjName=\"\"><Wnd WndNo=\"2\" RealPlayType=\"1\" DevID=\"99\" "
                              "ChannelNo=\"0\" PlayStatus=\"1\" ShowType=\"0\" supportSVAC=\"0\" ROI=\"0\" "
                              "DECPW=\"\" /></monitor></preview>\n";
    {
        QFile file(layout);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(stored) == stored.size());
    }
    QVERIFY(QFile::setPermissions(layout, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    if (anotherUsers)
        QVERIFY(OrdinaryUser::Own(layout, OrdinaryUser::kUid, OrdinaryUser::kGid));
    CDataManager *dm = CDataManager::GetInstance();
    dm->m_settings.recoverPreview = true;
    m_window = new CMainWidget(CLanguageManage::GetInstance());
    g_MainWidget = m_window;
    m_window->show();
    const QByteArray restoring = CaptureStderr([this] { m_window->RestorePreview(); });
    QVERIFY2(restoring.contains("layout read from " + QFile::encodeName(layout) + ": 0 panes opened"),
             restoring.constData());

    const QByteArray closing = Close(m_window, bySignal);
    End();
    CDataManager::ReleaseInstance();
    QCOMPARE(Read(layout), stored);
    QVERIFY(!KeptChanges::Has(layout));
    const QByteArray keptText =
        Translated("Tip.The pane layout could not be saved at the close. It is kept and opened at the next start.");
    QVERIFY2(!closing.contains(keptText), closing.right(3000).constData());

    // The next start: what the close kept to tell, shown as the window's session shows it.
    StoredNotices::Reset();
    const QByteArray starting = CaptureStderr([this] {
        StoredNotices::BeginSession(Admin());
        StoredNotices::ShowKept(Admin());
        WAIT_VERIFY(StoredNotices::Waiting() == 0);
        QCoreApplication::processEvents();
    });
    QVERIFY2(!starting.contains(keptText), starting.constData());
    const QByteArray readOnly = "TipsDlg: " + Translated(kStoredFileReadOnlyKey);
    QCOMPARE(closing.count(readOnly) + starting.count(readOnly), 1);
    QCOMPARE(Read(layout), stored);
}

QTEST_MAIN(TestCloseKeeps)
#include "tst_closekeeps.moc"

#include "brokenpipes.h"
#include "configfile.h"
#include "crashhandler.h"
#include "ddnssettings.h"
#include "debugout.h"
#include "displayconnection.h"
#include "exitstatus.h"
#include "inifile.h"
#include "initlanguage.h"
#include "languagemanage.h"
#include "logindialog.h"
#include "mainwidget.h"
#include "programend.h"
#include "resourcelimits.h"
#include "sessionsave.h"
#include "singleinstance.h"
#include "startstep.h"
#include "startdeadline.h"
#include "storednotices.h"
#include "terminationsignals.h"
#include "tipsdlg.h"
#include "unattended.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextCodec>
#include <QTextStream>
#include <QThread>
#include <QTimer>

// The GUI application; the single-instance check is a member of main's.
class CMyApplication : public QApplication
{
public:
    CMyApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    ~CMyApplication() override
    {
        // Holds the application object's end for that many milliseconds (tests that send a signal then).
        const int pauseMs = qBound(0, qEnvironmentVariableIntValue("ORV3_TEST_PAUSE_AT_APP_END_MS"), 60000);
        if (pauseMs > 0) {
            OutputDebugText("the application object ends");
            QThread::msleep(static_cast<unsigned long>(pauseMs));
        }
    }
};

// The line of the end for the display's loss during the start, as the program's end tells it for Qt's own.
const char kDisplayWentAway[] = "program end: the display went away";

static QString programFolderOf(const char *argv0)
{
    // The program path up to its last separator; without one, the whole text.
    const QString path = QString::fromLocal8Bit(argv0 ? argv0 : "");
    const int cut = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.left(cut);
}

// Before the main window exists there is nothing of the user's to save: a
// termination signal ends whatever box or login is open, now and for every
// one that opens later, until start-up has looked at the request.
static void closeBoxesAndLogin(QDialog *login)
{
    for (int guard = 0; guard < 16; ++guard) {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || box == login)
            break;
        box->reject();
    }
    if (login)
        login->reject();
}

// The program draws nothing with OpenGL: its windows are made by the X plugin itself, never through GLX, whose
// library does not survive a display connection that broke (a window made then, before Qt noticed, crashed in it).
// Whatever the environment asks for: nothing here has a use for GL.
static void MakeWindowsWithoutGl()
{
    qputenv("QT_XCB_GL_INTEGRATION", "none");
}

int main(int argc, char *argv[])
{
    // Before any thread runs: the environment is changed here only.
    CStartStep::TakeTestHold();
    MakeWindowsWithoutGl();
    // A reader gone from standard error, or the X display's connection closing under a write, is the writer's error
    // to handle, never the end of the program before its close has saved anything.
    platform::FailWritesToGoneReaders();
    // SIGTERM, SIGINT and SIGHUP are noted from the first moment, before anything is loaded, and absorbed after the
    // end step up to the process's end; the object below reads them once a loop runs.
    CTerminationSignals::InstallForProcess();
    // A request that no step of the start takes up in time ends the process there: nothing of the user's waits yet.
    CStartDeadline::Arm();
    const QString programFolder = programFolderOf(argc > 0 ? argv[0] : nullptr);
    OutputDebugText(programFolder);
    // Every connection to a device is an open file: the login queue plans its share from what this gives.
    platform::RaiseOpenFileLimit();
    const QString configPath = programFolder + QStringLiteral("/../User/Config.ini");
    // Every stored text, the language files' first, is read in this code page.
    const QByteArray unusableCodePage = LoadCodePageSetting(configPath);

    CInitLanguage::GetInstance()->ScanLanguages(programFolder);
    CInitLanguage::GetInstance()->LoadCurrentLanguage(configPath);

    CDisplayConnection::WatchTheMaking(argc, argv);
    CMyApplication app(argc, argv);
    CDisplayConnection::Made();

    // Before the main window the signals end the boxes and the login, and start-up ends; with the main window they
    // take the program through its close. Later ones are absorbed. One that came before this point is read as soon
    // as the loop runs, and looked up by every step below.
    // A close before the login keeps its notices in the User folder; so does the start's deadline.
    StoredNotices::SetKeepFolder(QFileInfo(configPath).absolutePath());
    CStartDeadline::SetSaves(&StoredNotices::BeginClose);
    CTerminationSignals termination;
    CMainWidget *window = nullptr;
    QDialog *loginBox = nullptr;
    QTimer boxCloser;
    boxCloser.setInterval(50);
    QObject::connect(&boxCloser, &QTimer::timeout, [&loginBox] { closeBoxesAndLogin(loginBox); });
    QObject::connect(&termination, &CTerminationSignals::terminationRequested, [&](int signalNumber) {
        OutputDebugText(QStringLiteral("termination signal %1").arg(signalNumber));
        if (window) {
            window->CloseForSessionEnd();
            return;
        }
        // Notices about stored files told from now on wait for the next start.
        StoredNotices::BeginClose();
        closeBoxesAndLogin(loginBox);
        boxCloser.start();
    });
    // Whichever way main is left from here on, the program's own threads are stopped and joined first. Its
    // destructor runs before the termination handler's and the application object's: a signal while it runs is
    // absorbed, and what waits is still written.
    CProgramEnd programEnd;
    // An end from outside (the display going away) before the main window ends as a cancelled start does, after it
    // as the window's close does: one end either way.
    const auto endAfterWindow = [&termination](CMainWidget &mainWindow, int code) {
        // The end step takes the request here, every wait of it bounded: the start's deadline no longer ends the
        // process in the middle of its saves (a window built for a large site, on a loaded machine, may still be
        // closing when the deadline would pass).
        CStartDeadline::Disarm();
        // After the window's own close this does nothing; else the close, with its bounded waits.
        mainWindow.CloseForSessionEnd();
        // Whatever moment of the start it came at: the process ends right after it.
        mainWindow.SetProcessEndsAfterClose();
        // Every save first, then the threads within their bounds; a log-out's "not automatically" that could not be
        // written yet is tried once more.
        WritePendingAutoLoginOff();
        mainWindow.CloseAllWork();
        const bool endsAutoLogin = mainWindow.EndsAutoLogin();
        CProgramEnd::EndProcess([&termination, code, endsAutoLogin] {
            // Tells what came during the end; from here on signals are absorbed up to the process's end.
            const bool signalled = termination.CheckRequested();
            if (code != CMainWidget::LogoutExitCode)
                return code;
            // The new copy starts once this one has let go of its stores: started before, it logged in, loaded the
            // user's stores and took the log database's write lock while this close still wrote them. "-Auto"
            // still lets it past this copy's instance lock, which goes with the process.
            // A termination signal during the log-out ends the program: nothing may start again after it.
            if (signalled) {
                OutputDebugText(QStringLiteral("log-out ended by termination signal %1: no new copy")
                                    .arg(termination.RequestedSignal()));
                return 0;
            }
            // A log-out's copy shows the log-in box, whatever the settings file
            // could be made to say.
            QStringList arguments{QStringLiteral("-Auto")};
            if (endsAutoLogin)
                arguments << QString::fromLatin1(CMainWidget::LoggedOutArgument());
            qint64 pid = 0;
            if (QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments, QDir::currentPath(), &pid))
                OutputDebugText(QStringLiteral("restarted pid %1").arg(pid));
            return code;
        });
    };
    const auto endFromOutside = [&window, &endAfterWindow](int code) {
        if (window) {
            endAfterWindow(*window, code);
            return;
        }
        // A window still being built (or not yet shown) has started threads that use the services: it ends as one
        // that is up does, its threads stopped before anything is let go, and the stored layout, never restored,
        // left as it is.
        if (g_MainWidget) {
            g_MainWidget->KeepStoredLayout();
            endAfterWindow(*g_MainWidget, code);
        }
    };
    CProgramEnd::SetEndFromOutside(endFromOutside);
    // The display going away stops the start's long steps as a signal does; the program then ends for it below. So
    // does a library's exit() on a thread of its own, which waits for the window's thread to end the program.
    CDisplayConnection::Find();
    // Whatever ends the start then, the display's loss ends it with status 1 and the display's line, the start's
    // deadline too (a window's build under load may pass it before the end step takes the request).
    CStartStep::SetEndCheck([] {
        if (!CDisplayConnection::Lost())
            return CExitStatus::IsParked();
        CStartDeadline::SetCause(kDisplayWentAway, 1);
        return true;
    });
    // One that came while the languages were read ends the start before anything of the user's is touched.
    if (termination.IsRequested())
        return 0;

    CSingleInstance instance;
    if (instance.isRunning()) {
        OutputDebugText(QStringLiteral("argc:%1").arg(argc));
        if (argc < 2 || qstrcmp(argv[1], "-Auto") != 0) {
            TipsDlg tip(nullptr);
            tip.ShowTip(CInitLanguage::Translate(QStringLiteral("Tip.One app is running!")),
                        CInitLanguage::Translate(QStringLiteral("System.Prompt")), true, 0);
            return 0;
        }
        // The copy that is ending holds the instance; take it over once it has gone.
        instance.claimWhenFree();
    }

    // Only now that no other copy of the program may be saving it.
    RemoveStaleConfigCopies(configPath);
    if (!unusableCodePage.isEmpty())
        TellUnknownCodePage(unusableCodePage);

    CIniFile globalConfig(configPath);
    QCoreApplication::setApplicationName(globalConfig.GetValue(QStringLiteral("Basic/Title")));

    DdnsLoadSettings(DdnsGetSettings());

    InstallCrashHandler("Test.dmp");

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    QFile styleFile(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../Resources/Style.conf")));
    QString styleSheet;
    if (styleFile.open(QIODevice::ReadOnly)) {
        QTextStream in(&styleFile);
        in.setCodec("UTF-8");
        styleSheet = in.readAll();
        styleFile.close();
    }
    app.setStyleSheet(styleSheet);

    const QString loginStyle =
        QStringLiteral("QDialog#LoginDialog{background-image:url(%1/../Resources/loginDlg_back.png);}")
            .arg(QCoreApplication::applicationDirPath());

    LoadTextKeySetting(configPath);
    CLanguageManage *language = CLanguageManage::GetInstance();

    LoginDialog login(nullptr);
    login.setStyleSheet(loginStyle);
    loginBox = &login;
    if (QCoreApplication::arguments().contains(QString::fromLatin1(CMainWidget::LoggedOutArgument())))
        login.EndAutoLogin();
    const int loginResult = termination.IsRequested() ? 0 : login.ExecLogin();
    loginBox = nullptr;
    // A signal during the login, its boxes or its success path ends start-up as a cancelled login does.
    if (loginResult != 1 || termination.IsRequested())
        return 0;

    // Holds the start there without looking at the request, as a step that cannot (one call into a parser) does
    // (tests that send a signal then).
    const int startPauseMs = qBound(0, qEnvironmentVariableIntValue("ORV3_TEST_PAUSE_IN_START_MS"), 120000);
    if (startPauseMs > 0) {
        OutputDebugText("start: held before the main window");
        QThread::msleep(static_cast<unsigned long>(startPauseMs));
    }
    CMainWidget mainWidget(language);
    g_MainWidget = &mainWidget;
    // The display went away while the window was built, which stopped there: the end Qt would ask for once its loop
    // runs, now.
    if (CDisplayConnection::Lost())
        CProgramEnd::EndFromOutside(kDisplayWentAway, 1);
    // The process ends right after the close: the window, its trees and the services are never freed one by one.
    mainWidget.SetProcessEndsAfterClose();
    // A session manager's save request (a checkpoint, a log-out that may still be cancelled) saves and
    // goes on; its end of the session takes the close for a session's end, as a signal does.
    FollowSessionManager(&app, &mainWidget);
    // A signal during the window's build cut its long steps short; such a window is closed, never shown, and
    // leaves the stored layout as it is.
    if (!termination.IsRequested())
        mainWidget.show();
    mainWidget.RestorePreview();
    // Signals now close the program through the main window's close handling, without its question;
    // one that came while the window was built is acted on as soon as the loop runs.
    boxCloser.stop();
    // From here the window's close takes the request, with its own bounded waits.
    CStartDeadline::Disarm();
    window = &mainWidget;
    if (termination.IsRequested())
        QMetaObject::invokeMethod(&mainWidget, &CMainWidget::CloseForSessionEnd, Qt::QueuedConnection);
    ScheduleUnattendedSteps(&mainWidget);
    CProgramEnd::SetEndFromOutside(endFromOutside);
    const int code = app.exec();
    // A loop ended by anything but the window's close (an exit from elsewhere) still takes the close.
    endAfterWindow(mainWidget, code);
}

#include "configfile.h"
#include "crashhandler.h"
#include "ddnssettings.h"
#include "debugout.h"
#include "inifile.h"
#include "initlanguage.h"
#include "languagemanage.h"
#include "logindialog.h"
#include "mainwidget.h"
#include "singleinstance.h"
#include "terminationsignals.h"
#include "tipsdlg.h"
#include "unattended.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSessionManager>
#include <QTextCodec>
#include <QTextStream>

// The GUI application; the single-instance check is a member of main's.
class CMyApplication : public QApplication
{
public:
    CMyApplication(int &argc, char **argv) : QApplication(argc, argv) {}
};

static QString programFolderOf(const char *argv0)
{
    // The program path up to its last separator; without one, the whole text.
    const QString path = QString::fromLocal8Bit(argv0 ? argv0 : "");
    const int cut = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.left(cut);
}

int main(int argc, char *argv[])
{
    const QString programFolder = programFolderOf(argc > 0 ? argv[0] : nullptr);
    OutputDebugText(programFolder);
    const QString configPath = programFolder + QStringLiteral("/../User/Config.ini");

    CInitLanguage::GetInstance()->ScanLanguages(programFolder);
    CInitLanguage::GetInstance()->LoadCurrentLanguage(configPath);

    CMyApplication app(argc, argv);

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

    // A termination signal during the login ends the program as a cancelled login does.
    CTerminationSignals termination;
    LoginDialog login(nullptr);
    login.setStyleSheet(loginStyle);
    QObject::connect(&termination, &CTerminationSignals::terminationRequested, &login, [&login] {
        login.reject();
        QCoreApplication::exit(0);
    });
    if (login.ExecLogin() != 1)
        return 0;
    QObject::disconnect(&termination, nullptr, &login, nullptr);

    int code;
    {
        CMainWidget mainWidget(language);
        g_MainWidget = &mainWidget;
        // Signals and the desktop session's end close the program through the
        // main window's close handling, without its question.
        QObject::connect(&termination, &CTerminationSignals::terminationRequested, &mainWidget,
                         &CMainWidget::CloseForSessionEnd);
        QGuiApplication::setFallbackSessionManagementEnabled(false);
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &mainWidget,
                         [&mainWidget](QSessionManager &) { mainWidget.CloseForSessionEnd(); });
        mainWidget.show();
        mainWidget.RestorePreview();
        ScheduleUnattendedSteps(&mainWidget);
        code = app.exec();

        if (code == CMainWidget::LogoutExitCode) {
            qint64 pid = 0;
            if (QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                        QStringList() << QStringLiteral("-Auto"), QDir::currentPath(), &pid))
                OutputDebugText(QStringLiteral("restarted pid %1").arg(pid));
        }
    }
    return code;
}

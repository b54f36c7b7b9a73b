#include "logindialog.h"

#include "appcontext.h"
#include "configfile.h"
#include "datamanager.h"
#include "debugout.h"
#include "dialogform.h"
#include "initlanguage.h"
#include "picturebutton.h"
#include "settings.h"
#include "terminationsignals.h"
#include "textcrypt.h"
#include "tipsdlg.h"
#include "userpassword.h"
#include "xmlfilesave.h"
#include "core/inisettings.h"
#include "core/replacedowner.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegExpValidator>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace {

const int kOemTavor = 2;

CPictureButton *NewCheckBox(QWidget *parent, const char *name)
{
    CPictureButton *box = new CPictureButton(parent);
    box->setObjectName(QLatin1String(name));
    box->setCheckable(true);
    box->setChecked(false);
    box->setFocusPolicy(Qt::NoFocus);
    box->setStyleSheet(QStringLiteral("border:none;"));
    return box;
}

} // namespace

LoginDialog::LoginDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    // The application context (skins, pane records, command tables) is made
    // here, on the GUI thread, before any worker thread exists.
    CAppContext *context = CAppContext::GetInstance();
    setupUi();

    QDir userDir(userRoot());
    if (!userDir.exists()) {
        // No users can exist yet: the dialog stays unable to log in.
        m_OKBtn->setButtonEnabled(false);
        MakeFolders(QFile::encodeName(userDir.absolutePath()).toStdString());
    }
    if (context->GetOemType() == kOemTavor)
        applyOemLayout();

    CIniSettings config(userRoot() + QStringLiteral("/Config.ini"));
    setWindowTitle(config.value(QStringLiteral("Basic/Title")).toString());
    setWindowIcon(QIcon(context->IconFile(QStringLiteral("IPC"), QStringLiteral("MainWnd"))));
    m_usrCombo->addItem(config.value(QStringLiteral("Login/User")).toString());
    m_SaveBtn->setChecked(config.value(QStringLiteral("Login/RemeberPW"), false).toBool());
    m_Autobtn->setChecked(config.value(QStringLiteral("Login/AutoLogin"), false).toBool());
    if (m_SaveBtn->isChecked()) {
        const QByteArray stored = config.value(QStringLiteral("Login/PW")).toString().toLatin1();
        m_PswEdit->setText(UserPassword::Decipher(stored.constData()));
    }
    context->StyleButton(m_SaveBtn, QStringLiteral("Login_Operate_Chk"));
    context->StyleButton(m_Autobtn, QStringLiteral("Login_Operate_Chk"));

    connect(m_OKBtn, &QToolButton::clicked, this, &LoginDialog::onOkClicked);
    connect(m_CancelBtn, &QToolButton::clicked, this, &LoginDialog::onCancelClicked);
    connect(m_SaveBtn, &QToolButton::clicked, this, &LoginDialog::onSaveClicked);
    connect(m_Autobtn, &QToolButton::clicked, this, &LoginDialog::onAutologinClicked);

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(qMax(0, (area.width() - width()) / 2), qMax(0, (area.height() - height()) / 2));
    }
    retranslateUi();
    m_drag = false;
    m_lbPort->hide();
    m_portEdit->hide();
    m_usrCombo->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[a-zA-Z0-9]*")), this));
    m_OKBtn->setFocus();
    m_retryOff = new QTimer(this);
    m_retryOff->setInterval(kRetryOffMs);
    connect(m_retryOff, &QTimer::timeout, this, [this] { retryAutoLoginOff(); });
    // A log-out's "not automatically" that its copy could not write yet.
    if (AutoLoginOffMarked(userRoot()))
        EndAutoLogin();
}

LoginDialog::~LoginDialog() = default;

QString LoginDialog::userRoot() const
{
    return QDir(CAppContext::ProgramFolder() + QStringLiteral("/../User")).absolutePath();
}

void LoginDialog::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("LoginDialog"));
    resize(428, 308);
    m_lbTitle = new QLabel(this);
    m_lbTitle->setObjectName(QStringLiteral("m_lbTitle"));
    m_lbTitle->setGeometry(13, 8, 401, 20);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("widget"));
    m_panel->setGeometry(30, 40, 361, 241);
    m_fields = new QWidget(m_panel);
    m_fields->setObjectName(QStringLiteral("layoutWidget"));
    m_fields->setGeometry(30, 10, 301, 141);
    QGridLayout *grid = new QGridLayout(m_fields);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    m_lbUserName = new QLabel(m_fields);
    m_lbUserName->setObjectName(QStringLiteral("m_lbUserName"));
    m_usrCombo = new QComboBox(m_fields);
    m_usrCombo->setObjectName(QStringLiteral("m_usrCombo"));
    m_usrCombo->setEditable(true);
    m_usrCombo->setContextMenuPolicy(Qt::NoContextMenu);
    m_lbPassword = new QLabel(m_fields);
    m_lbPassword->setObjectName(QStringLiteral("m_lbPassword"));
    m_PswEdit = new QLineEdit(m_fields);
    m_PswEdit->setObjectName(QStringLiteral("m_PswEdit"));
    m_PswEdit->setEchoMode(QLineEdit::Password);
    m_PswEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_lbPort = new QLabel(m_fields);
    m_lbPort->setObjectName(QStringLiteral("m_lbPort"));
    m_portEdit = new QLineEdit(m_fields);
    m_portEdit->setObjectName(QStringLiteral("m_portEdit"));
    m_portEdit->setContextMenuPolicy(Qt::NoContextMenu);
    grid->addWidget(m_lbUserName, 0, 0);
    grid->addWidget(m_usrCombo, 0, 1);
    grid->addWidget(m_lbPassword, 1, 0);
    grid->addWidget(m_PswEdit, 1, 1);
    grid->addWidget(m_lbPort, 2, 0);
    grid->addWidget(m_portEdit, 2, 1);

    m_options = new QWidget(m_panel);
    m_options->setObjectName(QStringLiteral("layoutWidget_1"));
    // The panel's whole width (the form's 281 px from x 55 cut the English texts of the two choices).
    m_options->setGeometry(20, 150, 321, 21);
    QHBoxLayout *row = new QHBoxLayout(m_options);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setContentsMargins(0, 0, 0, 0);
    m_SaveBtn = NewCheckBox(m_options, "m_SaveBtn");
    m_lbSavePW = new QLabel(m_options);
    m_lbSavePW->setObjectName(QStringLiteral("m_lbSavePW"));
    m_Autobtn = NewCheckBox(m_options, "m_Autobtn");
    m_lbAuto = new QLabel(m_options);
    m_lbAuto->setObjectName(QStringLiteral("m_lbAuto"));
    row->addWidget(m_SaveBtn);
    row->addWidget(m_lbSavePW);
    row->addWidget(m_Autobtn);
    row->addWidget(m_lbAuto);

    m_OKBtn = new CPictureButton(m_panel);
    m_OKBtn->setObjectName(QStringLiteral("m_OKBtn"));
    m_CancelBtn = new CPictureButton(m_panel);
    m_CancelBtn->setObjectName(QStringLiteral("m_CancelBtn"));
    for (CPictureButton *button : {m_OKBtn, m_CancelBtn}) {
        DialogForm::StyleBoxButton(button, true);
        button->setFocusPolicy(Qt::StrongFocus);
    }
    m_OKBtn->setGeometry(80, 200, 81, 31);
    m_CancelBtn->setGeometry(210, 200, 81, 31);

    setTabOrder(m_usrCombo, m_PswEdit);
    setTabOrder(m_PswEdit, m_OKBtn);
    setTabOrder(m_OKBtn, m_CancelBtn);
    setTabOrder(m_CancelBtn, m_portEdit);
}

void LoginDialog::applyOemLayout()
{
    // The Tavor look: its own background picture drawn over a see-through window, white texts and its own button
    // face. The form keeps the places of the default one: the Tavor places (the form 110 px in, for a picture
    // with its art on the left) end past the dialog's right edge and cut the English option texts.
    setAttribute(Qt::WA_TranslucentBackground);
    m_panel->setStyleSheet(QStringLiteral("QLabel{color:#FFFFFF;}"));
    for (CPictureButton *button : {m_OKBtn, m_CancelBtn})
        button->setStyleSheet(QStringLiteral(
            "CPictureButton{border: 0px; background-image:url(../Resources/buttons/Tavor_login.png);}"));
}

void LoginDialog::retranslateUi()
{
    // Every skin's title band carries the title: no shipped background picture has it drawn in.
    m_lbTitle->setText(CInitLanguage::Translate(QStringLiteral("Login.Video Surveillance System")));
    m_lbUserName->setText(CInitLanguage::Translate(QStringLiteral("Login.Username:")));
    m_lbPassword->setText(CInitLanguage::Translate(QStringLiteral("Login.Password:")));
    m_lbPort->setText(CInitLanguage::Translate(QStringLiteral("Port:")));
    m_lbSavePW->setText(CInitLanguage::Translate(QStringLiteral("Login.Save")));
    m_lbAuto->setText(CInitLanguage::Translate(QStringLiteral("Login.Auto")));
    m_OKBtn->setText(CInitLanguage::Translate(QStringLiteral("Login.OK")));
    m_CancelBtn->setText(CInitLanguage::Translate(QStringLiteral("Login.Cancel")));
}

int LoginDialog::ExecLogin()
{
    if (m_Autobtn->isChecked()) {
        onOkClicked();
        if (result() == QDialog::Accepted)
            return 1;
    }
    // A termination signal during the automatic login's loading ends the start as a cancelled login does.
    if (CTerminationSignals::Requested())
        return 0;
    OutputDebugText("login: the login box waits for the user");
    return exec();
}

void LoginDialog::onOkClicked()
{
    const QString root = userRoot();
    if (!QFileInfo(root).isDir()) {
        UserPassword::ShowTip(QStringLiteral("Tip.Can't find the user!"));
        return;
    }
    const QString name = m_usrCombo->currentText();
    const QString password = m_PswEdit->text();
    // A name from an edited Config.ini has not passed the validator: one
    // that is not letters and digits never reaches a path.
    if (!UserPassword::IsValidUserName(name)) {
        UserPassword::ShowTip(QStringLiteral("Tip.Can't find the user!"));
        return;
    }
    const QString folder = UserPassword::FindUserFolder(root, name);
    m_userName = name.toLower();
    m_userFolder = root + QLatin1Char('/') + (folder.isEmpty() ? name : folder);
    CDataManager *data = CDataManager::GetInstance();
    data->SetProgramFolder(CAppContext::ProgramFolder());
    data->m_userName = m_userName;
    data->m_userFolder = m_userFolder;
    if (folder.isEmpty()) {
        UserPassword::ShowTip(QStringLiteral("Tip.Can't find the user!"));
        return;
    }
    // Everything of this user is loaded before the password is compared, on
    // every attempt; the loading's own prompts are shown as message boxes.
    data->SetPromptSink([](const QString &key) { UserPassword::ShowTip(key); });
    data->LoadAll();
    data->SetPromptSink(nullptr);
    // What a termination signal cut short is not checked or used: the start ends.
    if (CTerminationSignals::Requested())
        return;
    if (!data->IsCurrentUserInfoLoaded()) {
        // The record that holds the password does not read: it cannot be
        // checked, so no password is accepted. A file that is there but
        // damaged is named as such; it stays as it is.
        const QString record = m_userFolder + QStringLiteral("/userinfo.xml");
        UserPassword::ShowTip(StoredFileExists(QFile::encodeName(record).toStdString())
                                  ? QStringLiteral("Tip.The user's file is damaged and cannot be read!")
                                  : QStringLiteral("Tip.Can't find the user!"));
        return;
    }
    if (password != UserPassword::CurrentUserPassword()) {
        UserPassword::ShowTip(QStringLiteral("Tip.The password error!"));
        return;
    }
    // The login goes on; the user hears once that the box's choices were
    // not kept (the next start shows what the file still holds).
    const bool saved = saveChoices(root, name, password);
    if (!saved)
        UserPassword::ShowTip(ConfigNotSavedTextKey({root + QStringLiteral("/Config.ini")}));
    // The settings block was loaded before the choices were written: it
    // takes the box's automatic log-in once saved, so that a later save of
    // the block does not write back the old one. Not saved, it keeps what
    // the file holds, but for a log-out's "not automatically", which holds
    // until written.
    SettingsBlock &settings = data->m_settings;
    if (saved) {
        settings.autoLogin = m_Autobtn->isChecked();
        settings.autoLoginOffPending = false;
        UnmarkAutoLoginOff(root);
    } else if (m_endsAutoLogin) {
        settings.autoLogin = false;
        settings.autoLoginOffPending = true;
        // Where it can be noted nowhere, this copy's end tries again (the pending flag).
        (void)MarkAutoLoginOff(root);
    }
    // Data files that exist but did not read are kept as they are; the
    // operator hears of them once.
    const QStringList unreadable = data->UnreadableFiles();
    if (!unreadable.isEmpty()) {
        TipsDlg tip(nullptr);
        tip.ShowTip(CInitLanguage::Translate(QStringLiteral("Tip.A data file cannot be read and is kept unchanged:"))
                        + QLatin1Char('\n') + unreadable.join(QLatin1Char('\n')),
                    CInitLanguage::Translate(QStringLiteral("System.Prompt")), true, 0);
    }
    accept();
}

void LoginDialog::EndAutoLogin()
{
    m_Autobtn->setChecked(false);
    if (m_endsAutoLogin)
        return;
    m_endsAutoLogin = true;
    // The log-out wrote it off already, unless its save failed: then the
    // disk may have room by now. Told when it still cannot be written, and
    // plainly when it could not even be noted.
    if (retryAutoLoginOff())
        return;
    const QString root = userRoot();
    UserPassword::ShowTip(AutoLoginOffMarked(root)
                              ? ConfigNotSavedTextKey({root + QStringLiteral("/Config.ini")})
                              : QStringLiteral("Tip.Automatic log-in is still on: it could not be switched off, nor noted anywhere."));
}

bool LoginDialog::retryAutoLoginOff()
{
    if (!m_endsAutoLogin || m_offWritten)
        return true;
    m_offWritten = WriteAutoLoginOff(userRoot());
    if (m_offWritten)
        m_retryOff->stop();
    else if (!m_retryOff->isActive())
        m_retryOff->start();
    return m_offWritten;
}

void LoginDialog::showEvent(QShowEvent *event)
{
    retryAutoLoginOff();
    QDialog::showEvent(event);
}

bool LoginDialog::WriteAutoLoginOff(const QString &globalFolder)
{
    const QString path = globalFolder + QStringLiteral("/Config.ini");
    bool saved = !CIniSettings(path).value(QStringLiteral("Login/AutoLogin"), false).toBool();
    if (!saved && ReadyConfigForWrite(path, ConfigScope::Global)) {
        OwnerOnlyIni(path);
        CIniSettings config(path);
        config.setValue(QStringLiteral("Login/AutoLogin"), false);
        saved = config.Save();
        OwnerOnlyIni(path);
    }
    if (saved)
        UnmarkAutoLoginOff(globalFolder);
    else
        (void)MarkAutoLoginOff(globalFolder);
    return saved;
}

bool LoginDialog::saveChoices(const QString &root, const QString &name, const QString &password)
{
    const QString path = root + QStringLiteral("/Config.ini");
    {
        // The file is written only when a choice differs from what it holds,
        // so a login changes nothing on disk that the user did not change.
        CIniSettings stored(path);
        const bool remember = m_SaveBtn->isChecked();
        const QByteArray storedPassword = stored.value(QStringLiteral("Login/PW")).toString().toLatin1();
        if (stored.value(QStringLiteral("Login/User")).toString() == name
            && stored.value(QStringLiteral("Login/RemeberPW"), false).toBool() == remember
            && stored.value(QStringLiteral("Login/AutoLogin"), false).toBool() == m_Autobtn->isChecked()
            && (remember ? stored.contains(QStringLiteral("Login/PW"))
                               && UserPassword::Decipher(storedPassword.constData()) == password
                         : !stored.contains(QStringLiteral("Login/PW"))))
            return true;
    }
    // A file that does not read is the user's all the same: it is moved
    // aside (and the user told) and replaced by the whole settings before
    // the choices are written.
    if (!ReadyConfigForWrite(path, ConfigScope::Global))
        return false;
    OwnerOnlyIni(path);
    CIniSettings config(path);
    config.setValue(QStringLiteral("Login/User"), name);
    config.setValue(QStringLiteral("Login/RemeberPW"), m_SaveBtn->isChecked());
    config.setValue(QStringLiteral("Login/AutoLogin"), m_Autobtn->isChecked());
    char hex[256] = {};
    if (m_SaveBtn->isChecked() && UserPassword::Encipher(password, hex))
        config.setValue(QStringLiteral("Login/PW"), QString::fromLatin1(hex));
    else
        // A password no longer remembered does not stay in the file.
        config.remove(QStringLiteral("Login/PW"));
    const bool saved = config.Save();
    OwnerOnlyIni(path);
    return saved;
}

void LoginDialog::onCancelClicked()
{
    // The last try of this box: where "not automatically" is neither written nor noted anywhere, the user hears
    // that a later start may log in by itself.
    if (!retryAutoLoginOff() && !AutoLoginOffMarked(userRoot()))
        UserPassword::ShowTip(QStringLiteral("Tip.Automatic log-in is still on: it could not be switched off, nor noted anywhere."));
    reject();
}

void LoginDialog::onSaveClicked(bool checked)
{
    if (!checked)
        m_Autobtn->setChecked(false);
}

void LoginDialog::onAutologinClicked(bool checked)
{
    if (checked)
        m_SaveBtn->setChecked(true);
}

void LoginDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        if (m_OKBtn->hasFocus())
            onOkClicked();
        else if (m_CancelBtn->hasFocus())
            onCancelClicked();
    }
    // Plain widget handling: Escape does not close the login.
    QWidget::keyPressEvent(event);
}

void LoginDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (event->pos().y() < 30)
        m_drag = true;
    m_pressPos = pos();
    m_pressGlobal = event->globalPos();
    QWidget::mousePressEvent(event);
}

void LoginDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag)
        move(m_pressPos + (event->globalPos() - m_pressGlobal));
    QWidget::mouseMoveEvent(event);
}

void LoginDialog::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_drag = false;
    QWidget::mouseReleaseEvent(event);
}

void LoginDialog::paintEvent(QPaintEvent *event)
{
    if (CAppContext::GetInstance()->GetOemType() == kOemTavor) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, QPixmap(CAppContext::ProgramFolder() + QStringLiteral("/../Resources/loginDlg_back.png")));
    }
    QWidget::paintEvent(event);
}

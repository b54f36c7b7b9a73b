#include "logindialog.h"

#include "appcontext.h"
#include "datamanager.h"
#include "initlanguage.h"
#include "textcrypt.h"
#include "tipsdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegExpValidator>
#include <QScreen>
#include <QSettings>

LoginDialog::LoginDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    // The application context (skins, pane records, command tables) is made
    // here, on the GUI thread, before any worker thread exists.
    CAppContext::GetInstance();
    setupUi();

    QDir userDir(userRoot());
    if (!userDir.exists()) {
        // No users can exist yet: the dialog stays unable to log in.
        m_OKBtn->setEnabled(false);
        QDir().mkpath(userDir.absolutePath());
    }

    QSettings config(userRoot() + QStringLiteral("/Config.ini"), QSettings::IniFormat);
    setWindowTitle(config.value(QStringLiteral("Basic/Title")).toString());
    m_usrCombo->addItem(config.value(QStringLiteral("Login/User")).toString());
    m_SaveBtn->setChecked(config.value(QStringLiteral("Login/RemeberPW"), false).toBool());
    m_Autobtn->setChecked(config.value(QStringLiteral("Login/AutoLogin"), false).toBool());
    if (m_SaveBtn->isChecked()) {
        char plain[256] = {};
        const QByteArray stored = config.value(QStringLiteral("Login/PW")).toString().toLatin1();
        if (DecryptText(stored.constData(), plain, sizeof(plain)))
            m_PswEdit->setText(QString::fromUtf8(plain));
    }

    connect(m_OKBtn, &QPushButton::clicked, this, &LoginDialog::onOkClicked);
    connect(m_CancelBtn, &QPushButton::clicked, this, &LoginDialog::onCancelClicked);
    connect(m_SaveBtn, &QCheckBox::clicked, this, &LoginDialog::onSaveClicked);
    connect(m_Autobtn, &QCheckBox::clicked, this, &LoginDialog::onAutologinClicked);

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(qMax(0, (area.width() - width()) / 2), qMax(0, (area.height() - height()) / 2));
    }
    retranslateUi();
    m_usrCombo->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[a-zA-Z0-9]*")), this));
    m_OKBtn->setFocus();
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
    QWidget *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("widget"));
    panel->setGeometry(30, 40, 361, 241);
    QWidget *fields = new QWidget(panel);
    fields->setObjectName(QStringLiteral("layoutWidget"));
    fields->setGeometry(30, 10, 301, 141);
    QGridLayout *grid = new QGridLayout(fields);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    m_lbUserName = new QLabel(fields);
    m_lbUserName->setObjectName(QStringLiteral("m_lbUserName"));
    m_usrCombo = new QComboBox(fields);
    m_usrCombo->setObjectName(QStringLiteral("m_usrCombo"));
    m_usrCombo->setEditable(true);
    m_usrCombo->setContextMenuPolicy(Qt::NoContextMenu);
    m_lbPassword = new QLabel(fields);
    m_lbPassword->setObjectName(QStringLiteral("m_lbPassword"));
    m_PswEdit = new QLineEdit(fields);
    m_PswEdit->setObjectName(QStringLiteral("m_PswEdit"));
    m_PswEdit->setEchoMode(QLineEdit::Password);
    m_PswEdit->setContextMenuPolicy(Qt::NoContextMenu);
    grid->addWidget(m_lbUserName, 0, 0);
    grid->addWidget(m_usrCombo, 0, 1);
    grid->addWidget(m_lbPassword, 1, 0);
    grid->addWidget(m_PswEdit, 1, 1);

    QWidget *options = new QWidget(panel);
    options->setObjectName(QStringLiteral("layoutWidget_1"));
    options->setGeometry(55, 150, 281, 21);
    QHBoxLayout *row = new QHBoxLayout(options);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setContentsMargins(0, 0, 0, 0);
    m_SaveBtn = new QCheckBox(options);
    m_SaveBtn->setObjectName(QStringLiteral("m_SaveBtn"));
    m_SaveBtn->setFocusPolicy(Qt::NoFocus);
    m_Autobtn = new QCheckBox(options);
    m_Autobtn->setObjectName(QStringLiteral("m_Autobtn"));
    m_Autobtn->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_SaveBtn);
    row->addWidget(m_Autobtn);

    m_OKBtn = new QPushButton(panel);
    m_OKBtn->setObjectName(QStringLiteral("m_OKBtn"));
    m_OKBtn->setGeometry(80, 200, 81, 31);
    m_OKBtn->setFocusPolicy(Qt::StrongFocus);
    m_CancelBtn = new QPushButton(panel);
    m_CancelBtn->setObjectName(QStringLiteral("m_CancelBtn"));
    m_CancelBtn->setGeometry(210, 200, 81, 31);
    m_CancelBtn->setFocusPolicy(Qt::StrongFocus);
    m_OKBtn->setAutoDefault(false);
    m_CancelBtn->setAutoDefault(false);

    setTabOrder(m_usrCombo, m_PswEdit);
    setTabOrder(m_PswEdit, m_OKBtn);
    setTabOrder(m_OKBtn, m_CancelBtn);
}

void LoginDialog::retranslateUi()
{
    m_lbTitle->setText(CInitLanguage::Translate(QStringLiteral("Login.Video Surveillance System")));
    m_lbUserName->setText(CInitLanguage::Translate(QStringLiteral("Login.Username:")));
    m_lbPassword->setText(CInitLanguage::Translate(QStringLiteral("Login.Password:")));
    m_SaveBtn->setText(CInitLanguage::Translate(QStringLiteral("Login.Save")));
    m_Autobtn->setText(CInitLanguage::Translate(QStringLiteral("Login.Auto")));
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
    return exec();
}

void LoginDialog::showTip(const QString &key)
{
    TipsDlg tip(nullptr);
    tip.ShowTip(CInitLanguage::Translate(key), CInitLanguage::Translate(QStringLiteral("System.Prompt")), true, 0);
}

void LoginDialog::onOkClicked()
{
    const QString root = userRoot();
    if (!QFileInfo(root).isDir()) {
        showTip(QStringLiteral("Tip.Can't find the user!"));
        return;
    }
    const QString name = m_usrCombo->currentText();
    const QString password = m_PswEdit->text();
    m_userName = name.toLower();
    m_userFolder = root + QLatin1Char('/') + name;
    CDataManager *data = CDataManager::GetInstance();
    data->SetProgramFolder(CAppContext::ProgramFolder());
    data->m_userName = m_userName;
    data->m_userFolder = m_userFolder;
    // The validator keeps names to letters and digits; an empty name would
    // point at ../User itself.
    if (name.isEmpty() || !QFileInfo::exists(m_userFolder + QStringLiteral("/userinfo.xml"))) {
        showTip(QStringLiteral("Tip.Can't find the user!"));
        return;
    }
    // Everything of this user is loaded before the password is compared, on
    // every attempt; the loading's own prompts are shown as message boxes.
    data->SetPromptSink([this](const QString &key) { showTip(key); });
    data->LoadAll();
    data->SetPromptSink(nullptr);
    if (!data->IsCurrentUserInfoLoaded()) {
        // The record that holds the password does not read: it cannot be
        // checked, so no password is accepted.
        showTip(QStringLiteral("Tip.Can't find the user!"));
        return;
    }
    char plain[256] = {};
    QString stored;
    if (DecryptText(data->GetCurrentUserInfo()->UserPassword, plain, sizeof(plain)))
        stored = QString::fromUtf8(plain);
    if (password != stored) {
        showTip(QStringLiteral("Tip.The password error!"));
        return;
    }
    QSettings config(root + QStringLiteral("/Config.ini"), QSettings::IniFormat);
    config.setValue(QStringLiteral("Login/User"), name);
    config.setValue(QStringLiteral("Login/RemeberPW"), m_SaveBtn->isChecked());
    config.setValue(QStringLiteral("Login/AutoLogin"), m_Autobtn->isChecked());
    if (m_SaveBtn->isChecked()) {
        char hex[256] = {};
        if (EncryptText(password.toUtf8().constData(), hex, sizeof(hex)))
            config.setValue(QStringLiteral("Login/PW"), QString::fromLatin1(hex));
    } else {
        // A password no longer remembered does not stay in the file.
        config.remove(QStringLiteral("Login/PW"));
    }
    config.sync();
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

void LoginDialog::onCancelClicked()
{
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
    m_drag = event->pos().y() < 30;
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

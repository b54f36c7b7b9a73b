#include "changepw.h"

#include "datamanager.h"
#include "dialogform.h"
#include "initlanguage.h"
#include "userpassword.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

ChangePW::ChangePW(QWidget *parent)
    : CTitleDialog(parent)
{
    setupUi();
    m_labOriginPW->setText(CInitLanguage::Translate(QStringLiteral("Chang.originPW:")));
    m_labNewPW->setText(CInitLanguage::Translate(QStringLiteral("Chang.Password:")));
    m_labNewPW2->setText(CInitLanguage::Translate(QStringLiteral("User.Password Check")));
    m_OKBtn->setText(CInitLanguage::Translate(QStringLiteral("OK")));
    m_CancelBtn->setText(CInitLanguage::Translate(QStringLiteral("Cancel")));
    m_bodyLayout->addWidget(m_panel);
    connect(m_OKBtn, &QToolButton::clicked, this, &ChangePW::onOkClicked);
    connect(m_CancelBtn, &QToolButton::clicked, this, &ChangePW::onCancelClicked);
}

QLabel *ChangePW::newLabel(QWidget *parent, const char *name)
{
    QLabel *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setMinimumSize(100, 20);
    label->setMaximumSize(150, 20);
    return label;
}

QLineEdit *ChangePW::newPasswordField(QWidget *parent, const char *name)
{
    QLineEdit *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setFixedWidth(151);
    // The confirmation too: a shorter field could never match a long password.
    field->setMaxLength(UserPassword::kMaxLength);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

void ChangePW::setupUi()
{
    // The base named the dialog after itself; no caller named it yet.
    setObjectName(QStringLiteral("ChangePW"));
    setFixedSize(525, 355);
    setStyleSheet(QString());
    setWindowTitle(QStringLiteral("CDigiChannel"));

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("widget"));
    m_panel->setMinimumSize(525, 335);
    m_panel->setMaximumSize(525, 355);
    QWidget *fields = new QWidget(m_panel);
    fields->setObjectName(QStringLiteral("layoutWidget"));
    fields->setGeometry(20, 70, 488, 126);
    QGridLayout *grid = new QGridLayout(fields);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    m_labOriginPW = newLabel(fields, "lab_originPW");
    m_originPW = newPasswordField(fields, "m_originPW");
    m_labNewPW = newLabel(fields, "lab_newPW");
    m_newPW = newPasswordField(fields, "m_newPW");
    m_labNewPW2 = newLabel(fields, "lab_newPW2");
    m_newPW2 = newPasswordField(fields, "m_newPW2");
    grid->addWidget(m_labOriginPW, 0, 0);
    grid->addWidget(m_originPW, 0, 1);
    grid->addWidget(m_labNewPW, 1, 0);
    grid->addWidget(m_newPW, 1, 1);
    grid->addWidget(m_labNewPW2, 2, 0);
    grid->addWidget(m_newPW2, 2, 1);

    QWidget *buttons = new QWidget(m_panel);
    buttons->setObjectName(QStringLiteral("layoutWidget1"));
    buttons->setGeometry(10, 260, 441, 36);
    QHBoxLayout *row = new QHBoxLayout(buttons);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    row->addItem(new QSpacerItem(58, 34, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_OKBtn = DialogForm::NewBoxButton(buttons, QStringLiteral("m_OKBtn"), false);
    m_CancelBtn = DialogForm::NewBoxButton(buttons, QStringLiteral("m_CancelBtn"), false);
    row->addWidget(m_OKBtn);
    row->addWidget(m_CancelBtn);

    setTabOrder(m_originPW, m_newPW);
    setTabOrder(m_newPW, m_newPW2);
    setTabOrder(m_newPW2, m_OKBtn);
    setTabOrder(m_OKBtn, m_CancelBtn);
}

void ChangePW::onOkClicked()
{
    if (m_originPW->text() != UserPassword::CurrentUserPassword()) {
        UserPassword::ShowTip(QStringLiteral("Tip.The password error!"));
        return;
    }
    if (m_newPW->text() != m_newPW2->text()) {
        UserPassword::ShowTip(QStringLiteral("Tip.Please make sure the input password is right!"));
        return;
    }
    CDataManager *data = CDataManager::GetInstance();
    CXmlUserInfo *record = data->GetCurrentUserInfo();
    char old[sizeof record->UserPassword];
    std::memcpy(old, record->UserPassword, sizeof old);
    // A password that could not be stored, or not written to userinfo.xml,
    // must not hold in memory alone: the next login would need the old one.
    if (!UserPassword::Encipher(m_newPW->text(), record->UserPassword) || data->SaveUserInfo(false) == -2) {
        std::memcpy(record->UserPassword, old, sizeof old);
        UserPassword::ShowTip(QStringLiteral("Tip.The password could not be saved!"));
        return;
    }
    accept();
}

void ChangePW::onCancelClicked()
{
    reject();
}

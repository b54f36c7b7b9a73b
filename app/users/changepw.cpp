/*
 * Lets the logged-in user replace their password: the dialog checks the old password and the
 * repeated new one, enciphers the new one straight into the current user's record in memory, and
 * then has the data manager save it. Because that record is changed before the save, a copy of the
 * old bytes is kept and put back if enciphering or saving fails. The dialog closes as accepted
 * only when the new password holds; after any other outcome it stays open for another try.
 */
#include "changepw.h"

#include "datamanager.h"
#include "passwordform.h"
#include "initlanguage.h"
#include "userpassword.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

// setupUi has to come first, since it creates the labels, buttons and panel used below.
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

void ChangePW::setupUi()
{
    // The base named the dialog after itself; no caller named it yet.
    setObjectName(QStringLiteral("ChangePW"));
    setFixedSize(525, 355);
    setStyleSheet(QString());
    setWindowTitle(QStringLiteral("CDigiChannel"));

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("widget"));
    // The form below the title bar: what its fields need (they end at 508, 296), at most what the dialog leaves.
    m_panel->setMinimumSize(508, 300);
    m_panel->setMaximumSize(525, 355);
    m_panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The fields reach x = 20 + 488 = 508 and the button row below reaches y = 260 + 36 = 296,
    // which is where the panel's minimum size comes from.
    QGridLayout *grid = PasswordForm::NewFieldGrid(m_panel, QRect(20, 70, 488, 126));
    QWidget *fields = grid->parentWidget();
    m_labOriginPW = PasswordForm::NewLabel(fields, "lab_originPW");
    m_originPW = PasswordForm::NewPasswordField(fields, "m_originPW");
    m_labNewPW = PasswordForm::NewLabel(fields, "lab_newPW");
    m_newPW = PasswordForm::NewPasswordField(fields, "m_newPW");
    m_labNewPW2 = PasswordForm::NewLabel(fields, "lab_newPW2");
    m_newPW2 = PasswordForm::NewPasswordField(fields, "m_newPW2");
    grid->addWidget(m_labOriginPW, 0, 0);
    grid->addWidget(m_originPW, 0, 1);
    grid->addWidget(m_labNewPW, 1, 0);
    grid->addWidget(m_newPW, 1, 1);
    grid->addWidget(m_labNewPW2, 2, 0);
    grid->addWidget(m_newPW2, 2, 1);
    PasswordForm::NewButtonRow(m_panel, QRect(10, 260, 441, 36), &m_OKBtn, &m_CancelBtn);

    // Each call places the second widget after the first, so the chain must be built in this
    // order.
    setTabOrder(m_originPW, m_newPW);
    setTabOrder(m_newPW, m_newPW2);
    setTabOrder(m_newPW2, m_OKBtn);
    setTabOrder(m_OKBtn, m_CancelBtn);
}

void ChangePW::onOkClicked()
{
    // Both checks run before the record is touched, so a failed one needs no undoing.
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
    // Sized from the field itself, so the backup covers the whole array even if its length
    // changes.
    char old[sizeof record->UserPassword];
    std::memcpy(old, record->UserPassword, sizeof old);
    // A password that could not be stored, or not written to userinfo.xml,
    // must not hold in memory alone: the next login would need the old one.
    if (!UserPassword::Encipher(m_newPW->text(), record->UserPassword)) {
        // Encipher writes directly into the record, so the old bytes are restored in case it
        // failed partway.
        std::memcpy(record->UserPassword, old, sizeof old);
        UserPassword::ShowTip(QStringLiteral("Tip.The password could not be saved!"));
        return;
    }
    switch (data->SaveUserInfo(false)) {
    case -2:
        // Memory is put back in step with the file, and the dialog stays open.
        std::memcpy(record->UserPassword, old, sizeof old);
        UserPassword::ShowTip(QStringLiteral("Tip.The password could not be saved!"));
        return;
    case -3:
        // The new password holds; the automatic log-in still has the old one.
        UserPassword::ShowTip(QStringLiteral("Tip.The new password is saved, but the remembered one could not be changed."));
        // Leaves only the switch: this outcome still counts as success and goes on to accept(),
        // without restoring the old bytes.
        break;
    default:
        break;
    }
    accept();
}

// Nothing needs undoing, because the record is only changed in onOkClicked.
void ChangePW::onCancelClicked()
{
    reject();
}

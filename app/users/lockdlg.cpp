/*
 * Builds a one-field password prompt from the PasswordForm pieces and checks what is typed against
 * UserPassword::CurrentUserPassword(). The OK button and Return in the field share one slot, which
 * accepts the dialog on a match and otherwise shows a tip and leaves it up. The Cancel slot and
 * reject() are deliberately empty, so accept() is the one exit this code takes.
 */
#include "lockdlg.h"

#include "appcontext.h"
#include "passwordform.h"
#include "initlanguage.h"
#include "userpassword.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

LockDlg::LockDlg(QWidget *parent)
    : CTitleDialog(parent)
{
    // Must come first: the lines below use the widgets it creates.
    setupUi();
    m_textTips->setText(CInitLanguage::Translate(QStringLiteral("LockScreen")));
    m_OKBtn->setText(CInitLanguage::Translate(QStringLiteral("OK")));
    m_CancelBtn->setText(CInitLanguage::Translate(QStringLiteral("Cancel")));
    setCloseButtonVisible(false);
    m_CancelBtn->hide();
    m_bodyLayout->addWidget(m_panel);
    // The selector matches the object name set in setupUi, so renaming the panel there would lose
    // this border and the skin's background.
    m_panel->setStyleSheet(QStringLiteral("QWidget#widget{border:1px;\tborder-top:1px solid rgb(176, 176, 176);%1}")
                               .arg(CAppContext::GetInstance()->SkinValue(QStringLiteral("/MultiView/POP_BKGround"))));
    setWindowModality(Qt::ApplicationModal);
    connect(m_OKBtn, &QToolButton::clicked, this, &LockDlg::onOkClicked);
    connect(m_editInput, &QLineEdit::returnPressed, this, &LockDlg::onOkClicked);
    connect(m_CancelBtn, &QToolButton::clicked, this, &LockDlg::onCancelClicked);
}

void LockDlg::setupUi()
{
    // The base named the dialog after itself; no caller named it yet.
    setObjectName(QStringLiteral("LockDlg"));
    resize(430, 148);
    setMinimumSize(425, 148);
    setMaximumSize(525, 148);
    setStyleSheet(QString());
    setWindowTitle(QStringLiteral("CDigiChannel"));

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("widget"));
    m_panel->setFixedSize(425, 125);
    QGridLayout *grid = PasswordForm::NewFieldGrid(m_panel, QRect(30, 20, 371, 31));
    // The grid's parent widget is the field area inside m_panel, so the label and field become its
    // children.
    m_textTips = PasswordForm::NewLabel(grid->parentWidget(), "Text_Tips");
    m_editInput = PasswordForm::NewPasswordField(grid->parentWidget(), "Edit_Input");
    grid->addWidget(m_textTips, 0, 0);
    grid->addWidget(m_editInput, 0, 1);
    PasswordForm::NewButtonRow(m_panel, QRect(30, 70, 371, 36), &m_OKBtn, &m_CancelBtn);

    setTabOrder(m_editInput, m_OKBtn);
    setTabOrder(m_OKBtn, m_CancelBtn);
}

void LockDlg::onOkClicked()
{
    // QString comparison is exact, so upper and lower case matter.
    if (m_editInput->text() == UserPassword::CurrentUserPassword()) {
        accept();
        return;
    }
    UserPassword::ShowTip(QStringLiteral("Tip.The password error!"));
}

void LockDlg::onCancelClicked()
{
    // Hidden, and not a way out of the lock either.
}

// Leaves out the base call that would finish the dialog; accept() does not pass through here, so
// unlocking still works.
void LockDlg::reject()
{
    // Escape and the window system's close end up here: the lock stays.
}

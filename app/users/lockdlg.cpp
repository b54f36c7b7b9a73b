#include "lockdlg.h"

#include "appcontext.h"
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

LockDlg::LockDlg(QWidget *parent)
    : CTitleDialog(parent)
{
    setupUi();
    m_textTips->setText(CInitLanguage::Translate(QStringLiteral("LockScreen")));
    m_OKBtn->setText(CInitLanguage::Translate(QStringLiteral("OK")));
    m_CancelBtn->setText(CInitLanguage::Translate(QStringLiteral("Cancel")));
    setCloseButtonVisible(false);
    m_CancelBtn->hide();
    m_bodyLayout->addWidget(m_panel);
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
    QWidget *fields = new QWidget(m_panel);
    fields->setObjectName(QStringLiteral("layoutWidget"));
    fields->setGeometry(30, 20, 371, 31);
    QGridLayout *grid = new QGridLayout(fields);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    m_textTips = new QLabel(fields);
    m_textTips->setObjectName(QStringLiteral("Text_Tips"));
    m_textTips->setMinimumSize(100, 20);
    m_textTips->setMaximumSize(150, 20);
    m_editInput = new QLineEdit(fields);
    m_editInput->setObjectName(QStringLiteral("Edit_Input"));
    m_editInput->setFixedWidth(151);
    // As long as any password may be.
    m_editInput->setMaxLength(UserPassword::kMaxLength);
    m_editInput->setEchoMode(QLineEdit::Password);
    grid->addWidget(m_textTips, 0, 0);
    grid->addWidget(m_editInput, 0, 1);

    QWidget *buttons = new QWidget(m_panel);
    buttons->setObjectName(QStringLiteral("layoutWidget1"));
    buttons->setGeometry(30, 70, 371, 36);
    QHBoxLayout *row = new QHBoxLayout(buttons);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    row->addItem(new QSpacerItem(58, 34, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_OKBtn = DialogForm::NewBoxButton(buttons, QStringLiteral("m_OKBtn"), false);
    m_CancelBtn = DialogForm::NewBoxButton(buttons, QStringLiteral("m_CancelBtn"), false);
    row->addWidget(m_OKBtn);
    row->addWidget(m_CancelBtn);

    setTabOrder(m_editInput, m_OKBtn);
    setTabOrder(m_OKBtn, m_CancelBtn);
}

void LockDlg::onOkClicked()
{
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

void LockDlg::reject()
{
    // Escape and the window system's close end up here: the lock stays.
}

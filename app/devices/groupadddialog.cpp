/*
 * Builds a small form, a name field above OK and Cancel, in the body of the title dialog. OK
 * copies the field into m_groupName and then accepts; Cancel rejects and leaves m_groupName
 * untouched. The text is neither trimmed nor checked here, so an empty or overlong name reaches
 * the caller, who has to deal with it.
 */
#include "groupadddialog.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "picturebutton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CGroupAddDialog::CGroupAddDialog(QWidget *parent)
    : CTitleDialog(parent)
{
    QWidget *form = new QWidget(this);
    form->setObjectName(QStringLiteral("CGroupAddDialog"));
    form->resize(250, 129);
    // The id selector limits the transparent background to the form itself, so the label, field
    // and buttons keep their own look.
    form->setStyleSheet(QStringLiteral("#CGroupAddDialog{background:rgba(0,0,0,0)}"));
    QVBoxLayout *layout = new QVBoxLayout(form);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    // Created without a parent; addLayout below hands the row to the form's layout, which then
    // owns it.
    QHBoxLayout *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    m_lbGroupName = new QLabel(form);
    m_lbGroupName->setObjectName(QStringLiteral("m_lbGroupName"));
    m_lbGroupName->setText(CInitLanguage::Translate(QStringLiteral("Dev.Group Name")));
    m_edGroupName = new QLineEdit(form);
    m_edGroupName->setObjectName(QStringLiteral("m_edGroupName"));
    nameRow->addWidget(m_lbGroupName);
    nameRow->addWidget(m_edGroupName);
    layout->addLayout(nameRow);

    QHBoxLayout *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(0);
    m_btnOK = new CPictureButton(form);
    m_btnOK->setObjectName(QStringLiteral("m_btnOK"));
    m_btnOK->setText(CInitLanguage::Translate(QStringLiteral("OK")));
    m_btnCancel = new CPictureButton(form);
    m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
    m_btnCancel->setText(CInitLanguage::Translate(QStringLiteral("Cancel")));
    CAppContext *app = CAppContext::GetInstance();
    for (CPictureButton *b : {m_btnOK, m_btnCancel}) {
        app->StyleButton(b, QStringLiteral("UIInside_Operate_Chk"));
        b->setFixedSize(80, 24);
        buttonRow->addWidget(b);
    }
    layout->addLayout(buttonRow);
    m_bodyLayout->addWidget(form);

    connect(m_btnOK, &QAbstractButton::clicked, this, &CGroupAddDialog::slot_btnOk);
    connect(m_btnCancel, &QAbstractButton::clicked, this, &CGroupAddDialog::slot_btnCancel);
}

void CGroupAddDialog::slot_btnOk()
{
    m_groupName = m_edGroupName->text();
    accept();
}

void CGroupAddDialog::slot_btnCancel()
{
    reject();
}

#include "messagedialog.h"

#include <QLabel>

CMessageDialog::CMessageDialog(QWidget *parent)
    : CTitleDialog(parent)
{
    resize(370, 92);
    setStyleSheet(QString());
    setWindowTitle(QStringLiteral("Dialog"));
    // A direct child of the dialog, placed over the body rather than in it.
    m_labelText = new QLabel(this);
    m_labelText->setObjectName(QStringLiteral("m_labelText"));
    m_labelText->setGeometry(70, 10, 251, 71);
    m_labelText->setText(QStringLiteral("TextLabel"));
}

void CMessageDialog::setText(const QString &text)
{
    m_labelText->setText(text);
}

#include "busmanagepage.h"

#include "initlanguage.h"

#include <QLabel>
#include <QVBoxLayout>

CBusManagePage::CBusManagePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CBusManagePage"));
    QVBoxLayout *layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("m_lbBusiness"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setText(CInitLanguage::Translate(QStringLiteral("Tab.Business")));
    layout->addWidget(m_title);
}

void CBusManagePage::slot_showBusImage()
{
    ++m_shown;
    show();
}

/*
 * Builds a narrow page around one tour plan list and refills that list before each showing, so it
 * holds no task data itself. The constructor also picks the background.
 */
#include "plantaskcontralwidget.h"

#include "tourplanlist.h"

#include "core/appcontext.h"

#include <QVBoxLayout>

CPlanTaskContralWidget::CPlanTaskContralWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CPlanTaskContralWidget"));
    resize(240, 130);
    setMinimumSize(240, 115);
    setMaximumSize(255, 1000);
    QVBoxLayout *box = new QVBoxLayout(this);
    box->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    box->setContentsMargins(1, 1, 0, 0);
    box->setSizeConstraint(QLayout::SetMinimumSize);
    m_list = new CTourPlanList(this);
    box->addWidget(m_list);
    CAppContext *ctx = CAppContext::GetInstance();
    // OEM type 2 gets plain black; the others take the skin's background.
    if (ctx->GetOemType() == 2)
        setStyleSheet(QStringLiteral("background:rgb(0,0,0);"));
    else
        setStyleSheet(QStringLiteral("border:0px solid rgb(0,0,0);%1")
                          .arg(ctx->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
}

// The list is refilled before the base class handles the event.
void CPlanTaskContralWidget::showEvent(QShowEvent *event)
{
    // Entries follow the monitor scheme as it is now: tasks edited elsewhere show at once.
    m_list->slot_itemUpdate();
    QWidget::showEvent(event);
}

#include "tourplanlistitem.h"

#include <QToolButton>

CTourPlanListItem::CTourPlanListItem(QWidget *list)
    : CMyListItem(list)
{
    setObjectName(QStringLiteral("CTourPlanListItem"));
    m_BtnExecute = new QToolButton(this);
    m_BtnExecute->setCheckable(true);
}

void CTourPlanListItem::SetCaption(const char *name) { SetItemText(QString::fromUtf8(name)); }
bool CTourPlanListItem::IsRunning() const { return m_BtnExecute->isChecked(); }
void CTourPlanListItem::SetRunning(bool on) { m_BtnExecute->setChecked(on); }
void CTourPlanListItem::slot_executeTourChanged(bool on) { emit sig_TourChanged(data(Qt::UserRole).toInt(), on); }
void CTourPlanListItem::mousePressEvent(QMouseEvent *event) { CMyToolButton::mousePressEvent(event); }
void CTourPlanListItem::mouseReleaseEvent(QMouseEvent *event) { QToolButton::mouseReleaseEvent(event); }
void CTourPlanListItem::mouseMoveEvent(QMouseEvent *event) { QToolButton::mouseMoveEvent(event); }
void CTourPlanListItem::paintEvent(QPaintEvent *event) { CMyToolButton::paintEvent(event); }
void CTourPlanListItem::resizeEvent(QResizeEvent *event) { QWidget::resizeEvent(event); }

/*
 * Shows one list entry with a checkable run switch placed by hand at its right edge. A user's
 * click on the switch passes through slot_executeTourChanged, which adds the entry's stored
 * position and emits sig_TourChanged; a state set from code goes through SetRunning and is not
 * reported. The position has to be stored in the entry before a click can name the right task.
 */
#include "tourplanlistitem.h"

#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>

CTourPlanListItem::CTourPlanListItem(QWidget *list)
    : CMyListItem(nullptr)
{
    Q_UNUSED(list); // the list parents the entry when it adds it
    setObjectName(QStringLiteral("CTourPlanListItem"));
    setFixedHeight(19);
    // The selectors carry the entry's object name, so these gradients do not reach the switch,
    // itself a QToolButton inside the entry.
    setStyleSheet(QStringLiteral(
        "QToolButton#CTourPlanListItem{border:0px;background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,"
        "stop:0 rgba(250, 250, 250, 255), stop:1 rgba(197, 197, 197, 255));}"
        "QToolButton#CTourPlanListItem:hover{background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,"
        "stop:0 rgba(67, 168, 208, 255), stop:1 rgba(52, 105, 178, 255));}"
        "QToolButton#CTourPlanListItem:checked{background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,"
        "stop:0 rgba(50, 150, 190, 255), stop:1 rgba(40, 90, 150, 255));}"));

    m_BtnExecute = new QToolButton(this);
    m_BtnExecute->setObjectName(QStringLiteral("m_BtnExecute"));
    m_BtnExecute->setMinimumSize(31, 17);
    m_BtnExecute->setMaximumSize(31, 17);
    m_BtnExecute->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_BtnExecute->setCheckable(true);
    m_BtnExecute->setChecked(false);
    m_BtnExecute->setText(QString());
    m_BtnExecute->setStyleSheet(QStringLiteral("QToolButton{\nborder:0px;border-radius:5px;\n"
                                               "background-image:url(../Resources/icons/off.png);\n}\n"
                                               "QToolButton:checked {\n"
                                               "background-image:url(../Resources/icons/on.png);\n}"));
    connect(m_BtnExecute, &QToolButton::clicked, this, &CTourPlanListItem::slot_executeTourChanged);
}

void CTourPlanListItem::SetCaption(const char *name)
{
    SetItemText(QString::fromUtf8(name ? name : ""));
}

bool CTourPlanListItem::IsRunning() const
{
    return m_BtnExecute->isChecked();
}

void CTourPlanListItem::SetRunning(bool on)
{
    // setChecked would raise toggled for a listener on the switch; blocking it keeps the change
    // silent, while the button still redraws in its new state.
    const QSignalBlocker quiet(m_BtnExecute);
    m_BtnExecute->setChecked(on);
}

void CTourPlanListItem::slot_executeTourChanged(bool on)
{
    emit sig_TourChanged(data(Qt::UserRole).toInt(), on);
}

// A plain tool button without the list entries' close box: a click makes the entry the list's current one.
void CTourPlanListItem::mousePressEvent(QMouseEvent *event)
{
    QToolButton::mousePressEvent(event);
}

void CTourPlanListItem::mouseReleaseEvent(QMouseEvent *event)
{
    QToolButton::mouseReleaseEvent(event);
}

void CTourPlanListItem::mouseMoveEvent(QMouseEvent *event)
{
    QToolButton::mouseMoveEvent(event);
}

void CTourPlanListItem::paintEvent(QPaintEvent *event)
{
    // Names CMyToolButton's painting directly, so a paintEvent of CMyListItem's own would be
    // passed over.
    CMyToolButton::paintEvent(event);
}

void CTourPlanListItem::resizeEvent(QResizeEvent *event)
{
    // No layout holds the switch, so a resize has to move it: in an entry of 200 by 19, the 31 by
    // 17 switch goes to x = 200 - 31 - 5 = 164 and y = (19 - 17) / 2 = 1.
    m_BtnExecute->move(width() - m_BtnExecute->width() - 5, (height() - m_BtnExecute->height()) / 2);
    QWidget::resizeEvent(event);
}

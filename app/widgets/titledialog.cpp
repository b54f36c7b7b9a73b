/*
 * Builds a frameless dialog from a title bar stacked on a body frame and lets the user move it by
 * mouse. The constructor takes the border and background styles from the application context,
 * fills the bar, and leaves m_bodyLayout empty for the subclass. Press, move and release share
 * m_dragging and two saved positions: a left press records them, moves apply them, and the left
 * release ends the drag.
 */
#include "titledialog.h"

#include "appcontext.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
// Presses above this line (dialog coordinates) start a drag.
const int kDragBand = 50;
const int kTitleHeight = 23;
} // namespace

CTitleDialog::CTitleDialog(QWidget *parent)
    : QDialog(parent)
{
    // The style sheet below selects by this object name, so a subclass that renames the dialog
    // loses the border and background set here.
    setObjectName(QStringLiteral("CTitleDialog"));
    CAppContext *context = CAppContext::GetInstance();
    const QString border = context->m_borderColorStyle;
    const QString popBackground = context->SkinValue(QStringLiteral("/MultiView/POP_BKGround"));
    setStyleSheet(QStringLiteral("QDialog#CTitleDialog{border: 1px solid %1;border-radius:1px;%2}")
                      .arg(border, popBackground));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    m_mainLayout->setAlignment(Qt::AlignTop);
    m_mainLayout->addWidget(&m_titleBar);

    QFrame *body = new QFrame(this);
    body->setObjectName(QStringLiteral("background"));
    body->setStyleSheet(QStringLiteral("QFrame#background{border: 1px solid %1;border-top:0px;"
                                       "border-bottom-left-radius:0px;border-bottom-right-radius:0px;%2}")
                            .arg(border, popBackground));
    m_mainLayout->addWidget(body);
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);

    QHBoxLayout *barLayout = new QHBoxLayout(&m_titleBar);
    barLayout->setSpacing(0);
    m_titleBar.setFixedHeight(kTitleHeight);
    m_titleBar.setObjectName(QStringLiteral("titlebar"));
    m_titleBar.setStyleSheet(
        QStringLiteral("QFrame#titlebar{border: 0px outset gray;border-bottom: 0px solid #cccccc;"
                       "border-top-left-radius:0px;border-top-right-radius:0px;%1}"
                       "QToolButton{border:0px;border-radius:3px;}QToolButton:hover{border:1px solid #cccccc;}")
            .arg(context->SkinValue(QStringLiteral("/MultiView/TITLE_POPBKGround"))));
    barLayout->setContentsMargins(6, 1, 1, 2);

    m_closeButton.setFixedSize(21, 21);
    m_closeButton.setIcon(QIcon(context->IconFile(QStringLiteral("close_gray"), QStringLiteral("MainWnd"))));
    barLayout->addWidget(&m_titleLabel);
    barLayout->addWidget(&m_closeButton);
    // The slot is virtual, so a click runs a subclass's override where there is one.
    connect(&m_closeButton, &QToolButton::clicked, this, &CTitleDialog::slot_Closewindow);
    m_dragging = false;
}

CTitleDialog::~CTitleDialog() = default;

void CTitleDialog::setTitle(const QString &title)
{
    m_titleLabel.setText(title);
}

void CTitleDialog::setCloseButtonVisible(bool visible)
{
    m_closeButton.setVisible(visible);
}

void CTitleDialog::slot_Closewindow()
{
    hide();
}

void CTitleDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The band is deeper than the 23-pixel bar: a press that reaches the dialog at y = 40 still
    // starts a drag, one at y = 50 does not.
    if (event->pos().y() < kDragBand)
        m_dragging = true;
    m_pressPos = pos();
    m_pressGlobalPos = event->globalPos();
}

void CTitleDialog::mouseMoveEvent(QMouseEvent *event)
{
    // Global positions are used because local ones shift as the dialog moves. Dialog at (400,
    // 290), press at (500, 300), mouse now at (520, 310): it moves to (420, 300).
    if (m_dragging)
        move(m_pressPos + (event->globalPos() - m_pressGlobalPos));
}

void CTitleDialog::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go of another button in mid-drag leaves the drag running.
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

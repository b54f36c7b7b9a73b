/*
 * Builds a pane from a title bar and a QSubWidget and passes notices between that area and the
 * grid. Signals of the area reach slots here, which add the pane index and emit the pane's own
 * signals; connectToGrid ties those by name to the parent given at construction. In the other
 * direction, emitting sig_resetWnd, sig_wndMesInfo or sig_setBtnCheck on a pane runs its virtual
 * slots, so derived panes can change the reaction. Titles are kept here, while messages go
 * straight to the area.
 */
#include "videowidget.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QVBoxLayout>

#include "captionlabel.h"
#include "qmylabel.h"
#include "qsubwidget.h"
#include "skinsettings.h"
#include "panelog.h"

namespace {
// Connects a pane's notice to its grid when the grid offers the slot or signal; a pane built under any other
// parent (a preview, a test) simply keeps its notices to itself.
void connectIfOffered(QObject* from, const char* signal, QObject* to, const char* method)
{
    // Looking methods up by their text spares this code the grid's class. Normalizing removes
    // differences in spacing, but names and type spellings must match exactly, or the connection
    // is silently left out.
    const QMetaObject* fm = from->metaObject();
    const QMetaObject* tm = to->metaObject();
    const int s = fm->indexOfSignal(QMetaObject::normalizedSignature(signal).constData());
    // indexOfMethod finds signals as well as slots, so a pane's signal can be chained directly to
    // a signal of the grid.
    const int m = tm->indexOfMethod(QMetaObject::normalizedSignature(method).constData());
    if (s < 0 || m < 0)
        return;
    QObject::connect(from, fm->method(s), to, tm->method(m));
}
}

CVideoWidget::CVideoWidget(QWidget* parent, int paneIndex)
    : QFrame(parent)
    , m_paneIndex(paneIndex)
{
    setObjectName("CVideoWidget");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setStyleSheet(GetSkinSettings()->paneStyle);

    auto* main = new QVBoxLayout(this);
    main->setSpacing(0);
    main->setContentsMargins(0, 0, 0, 0);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName("TitleWidget");
    m_titleBar->setFixedHeight(12);
    m_titleLayout = new QHBoxLayout(m_titleBar);
    m_titleLayout->setSpacing(0);
    m_titleLayout->setContentsMargins(3, 0, 3, 0);
    m_titleLabel = new CCaptionLabel(m_titleBar);
    m_titleLabel->setObjectName("TitleLabel");
    m_titleLayout->addWidget(m_titleLabel);
    // The stretch keeps the caption at the left and pushes whatever addTitleButton appends to the
    // right end.
    m_titleLayout->addStretch(1);
    main->addWidget(m_titleBar);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    m_videoArea = new QSubWidget(this, paneIndex);
    m_videoArea->setObjectName("SubWidget");
    inner->addWidget(m_videoArea);
    main->addLayout(inner);

    connect(m_videoArea, &QSubWidget::action, this, &CVideoWidget::slot_onMousePress);
    connect(m_videoArea, &QSubWidget::sig_sendPtzCommand, this, &CVideoWidget::slot_sendPtzCommand);
    connect(m_videoArea, &QSubWidget::sig_rightBtnClick, this, &CVideoWidget::slot_OnMouseRightClick);
    // Wired for this parent only; giving the pane another parent later does not connect it to that
    // one.
    if (parent)
        connectToGrid(parent);
    // The pane listens to its own signals. Because the slots are virtual, an override in a derived
    // pane is called although the connection is made in this constructor.
    connect(this, &CVideoWidget::sig_resetWnd, this, &CVideoWidget::slot_resetWnd);
    connect(this, &CVideoWidget::sig_wndMesInfo, this, &CVideoWidget::slot_wndMesInfo);
    connect(this, &CVideoWidget::sig_setBtnCheck, this, &CVideoWidget::slot_setBtnCheck);
    connect(m_videoArea->PictureLabel(), &QMyLabel::sig_sendClose, this, &CVideoWidget::slot_SendClose);
}

CVideoWidget::~CVideoWidget()
{
    qCDebug(PaneGridLog) << "~CVideoWidget():" << m_paneIndex;
}

void CVideoWidget::connectToGrid(QWidget* grid)
{
    connectIfOffered(m_videoArea, "sig_RectanglePoint(int,QPoint,QPoint)", grid,
                     "sig_RectanglePoint(int,QPoint,QPoint)");
    // The two names differ in the case of one letter, and the lookup is case-sensitive, so each
    // must be spelled as its own class declares it.
    connectIfOffered(m_videoArea, "sig_selectRegion(int,QPoint,QPoint)", grid, "sig_SelectRegion(int,QPoint,QPoint)");
    connectIfOffered(this, "sig_activWnd(int)", grid, "slot_setActiveWnd(int)");
    connectIfOffered(this, "sig_OnBtnClick(int,Btn_type_EX)", grid, "slot_OnWndBtnClicked(int,Btn_type_EX)");
    connectIfOffered(this, "sig_dbWndclick(int,int)", grid, "slot_dbWndClick(int,int)");
    connectIfOffered(this, "sig_OnMouseRightBtnClick(int)", grid, "slot_OnRightMouseClick(int)");
    connectIfOffered(this, "sig_sendPtzCommand(int,int,int)", grid, "sig_SendPtzCommand(int,int,int)");
    connectIfOffered(this, "sig_RectanglePoint(int,QPoint,QPoint)", grid, "sig_RectanglePoint(int,QPoint,QPoint)");
}

QMyLabel* CVideoWidget::PictureLabel() const
{
    return m_videoArea->PictureLabel();
}

void CVideoWidget::SetActive(bool active)
{
    // Changes only this pane's flag and frame. It emits no signal itself, so a grid may call it
    // while handling sig_activWnd.
    m_active = active;
    m_videoArea->SetActiveFrame(active);
    m_videoArea->update();
}

QString CVideoWidget::GetSpeedText()
{
    return m_speedText;
}

void CVideoWidget::SetMouseMode(int mode)
{
    m_videoArea->SetMouseMode(mode);
}

void CVideoWidget::SetCursorCode(int code)
{
    m_videoArea->SetCursorCode(code);
}

void CVideoWidget::addTitleButton(QWidget* button)
{
    // Buttons line up from left to right in the order they are added.
    m_titleLayout->addWidget(button);
}

void CVideoWidget::updateTitleBar()
{
    // Joined without a separator: "A" and "B" read "AB", so any space must come with one of the
    // texts.
    m_titleBarText = m_title + m_secondTitle;
    m_titleLabel->SetCaption(m_titleBarText);
}

void CVideoWidget::slot_onMousePress(QSubWidget* area)
{
    // A null area still activates this pane, through its own index.
    emit sig_activWnd(area ? area->PaneIndex() : m_paneIndex);
}

void CVideoWidget::slot_OnMouseRightClick()
{
    // Activation goes first, so a directly connected grid has handled it before the right-click
    // notice arrives.
    emit sig_activWnd(m_paneIndex);
    emit sig_OnMouseRightBtnClick(m_paneIndex);
}

void CVideoWidget::slot_dbVideoWidget(int, int kind)
{
    // The index passed in is ignored; the grid gets this pane's own.
    emit sig_dbWndclick(m_paneIndex, kind);
}

void CVideoWidget::slot_sendPtzCommand(int code, int stop)
{
    emit sig_sendPtzCommand(m_paneIndex, code, stop);
}

void CVideoWidget::slot_RectanglePoint(QPoint from, QPoint to)
{
    emit sig_RectanglePoint(m_paneIndex, from, to);
}

void CVideoWidget::slot_SendClose()
{
    // Closing the picture is reported as a press of the stop button. Nothing is cleared here; that
    // happens when sig_resetWnd is emitted.
    emit sig_OnBtnClick(m_paneIndex, BTN_STOP);
}

// Empty, but already connected in the constructor, so a derived pane only has to override it to
// receive sig_setBtnCheck.
void CVideoWidget::slot_setBtnCheck(Btn_type_EX, bool)
{
}

void CVideoWidget::slot_resetWnd()
{
    // Clears the area, both titles and the speed text. The active flag is left alone, so a reset
    // pane stays selected.
    m_videoArea->Reset();
    m_title.clear();
    m_secondTitle.clear();
    m_titleBarText.clear();
    m_titleLabel->SetCaption(QString());
    m_speedText.clear();
}

void CVideoWidget::slot_wndMesInfo(WndMessage_type kind, int, QString text)
{
    // Each title kind replaces its own half and rebuilds the caption: after "A" and "B", a new
    // title "C" gives "CB". The number is not used, and other kinds are ignored here.
    switch (kind) {
    case WND_MSG_TITLE:
        m_title = text;
        updateTitleBar();
        break;
    case WND_MSG_SECOND_TITLE:
        m_secondTitle = text;
        updateTitleBar();
        break;
    case WND_MSG_MESSAGE:
        m_videoArea->ShowMessage(text);
        break;
    default:
        break;
    }
}

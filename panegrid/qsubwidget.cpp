/*
 * Turns mouse input over a picture label into PTZ start and stop signals or a rectangle selection,
 * and paints a border around it. The label covers the widget, so its events come through
 * eventFilter, which hands them to the on... handlers. Two mode flags choose what a press means.
 * Moves keep m_cursorCode current, a press starts that code, and m_runningCode remembers what a
 * release or a change of sector has to stop. One timer repeats the selection rectangle during a
 * drag, the other ends a wheel zoom once the wheel is quiet.
 */
#include "qsubwidget.h"

#include <QDateTime>
#include <QDebug>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>

#include "qmylabel.h"
#include "skinsettings.h"
#include "panelog.h"

namespace {
// Sector bounds at 22.5 and 67.5 degrees, with the pi the sectors were tuned with.
const double kTan1 = std::tan(3.1415926 / 8);
const double kTan3 = std::tan(3 * 3.1415926 / 8);

enum Slope { Horizontal, Diagonal, Vertical };

// Takes absolute offsets, a across and b down. Multiplying instead of dividing b by a keeps a == 0
// valid. The factors are about 0.414 and 2.414, so with a = 100 a b of 41 is Horizontal, 42 to 241
// is Diagonal and 242 is Vertical.
Slope classify(int a, int b)
{
    if (b < a * kTan1)
        return Horizontal;
    if (b > a * kTan3)
        return Vertical;
    return Diagonal;
}

// Indexed by PTZ code 0..8, so the order has to follow PtzCode.
const char* const kCursorKeys[9] = {"ptzcenter", "ptzup", "ptzdown", "ptzleft", "ptzright",
                                    "ptzleftup", "ptzleftdown", "ptzrightup", "ptzrightdown"};
}

QSubWidget::QSubWidget(QWidget* parent, int paneIndex)
    : QFrame(parent)
    , m_paneIndex(paneIndex)
{
    auto* layout = new QVBoxLayout(this);
    // The margin keeps the label, which fills its own background, off the outermost pixels, where
    // paintEvent draws the border.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetMaximumSize);

    m_label = new QMyLabel(this);
    m_label->setObjectName("PictureLabel");
    m_label->setAlignment(Qt::AlignCenter);
    QPalette pal = m_label->palette();
    pal.setBrush(m_label->backgroundRole(), QBrush(GetSkinSettings()->flushColor));
    m_label->setPalette(pal);
    // Without this the palette's flush colour would not be painted.
    m_label->setAutoFillBackground(true);
    layout->addWidget(m_label);
    m_label->installEventFilter(this);

    QMyLabel::LoadBackground();

    // The slot is looked up by name at run time, so a parent of another class, or none, is
    // accepted and simply gets no connection.
    if (parent && parent->metaObject()->indexOfSlot("slot_dbVideoWidget(int,int)") >= 0)
        connect(this, SIGNAL(DoubleClickVideoWidget(int,int)), parent, SLOT(slot_dbVideoWidget(int,int)));
}

QSubWidget::~QSubWidget()
{
    // The label is a child that Qt deletes; the image is no QObject and has to be freed here.
    delete m_frame;
}

int QSubWidget::SectorCode(int dx, int dy)
{
    const Slope s = classify(std::abs(dx), std::abs(dy));
    if (dx > 0 && dy > 0)
        return s == Horizontal ? PtzRight : s == Diagonal ? PtzRightDown : PtzDown;
    if (dx < 0 && dy > 0)
        return s == Horizontal ? PtzLeft : s == Diagonal ? PtzLeftDown : PtzDown;
    if (dx < 0 && dy < 0)
        return s == Horizontal ? PtzLeft : s == Diagonal ? PtzLeftUp : PtzUp;
    if (dx > 0 && dy < 0)
        return s == Horizontal ? PtzRight : s == Diagonal ? PtzRightUp : PtzUp;
    if (dx == 0 && dy > 0)
        return PtzDown;
    if (dx == 0 && dy < 0)
        return PtzUp;
    if (dx > 0 && dy == 0)
        return PtzRight;
    return PtzLeft;
}

int QSubWidget::CodeAt(const QPoint& pos, int centreX, int centreY)
{
    const int dx = pos.x() - centreX;
    const int dy = pos.y() - centreY;
    // Both offsets must be within the limit. With a centre of (176, 144) the limits are 35 and 28,
    // so (200, 150) gives 0, while (276, 150) is 100 to the right and gives PtzRight.
    if (std::abs(dx) <= centreX / 5 && std::abs(dy) <= centreY / 5)
        return PtzNone;
    return SectorCode(dx, dy);
}

QString QSubWidget::CursorPictureKey(int code)
{
    if (code >= 0 && code <= 8)
        return QLatin1String(kCursorKeys[code]);
    if (code == CursorDrag)
        return QStringLiteral("window_Drag");
    // Reached by the zoom codes, -1 and CursorHand; SetCursorCode then chooses a system cursor.
    return QString();
}

// The two flags are never both set.
void QSubWidget::SetMouseMode(int mode)
{
    switch (mode) {
    case -1:
    case 0:
        m_ptzMode = false;
        m_selectMode = false;
        break;
    case 1:
        m_ptzMode = true;
        m_selectMode = false;
        break;
    case 2:
        m_ptzMode = false;
        m_selectMode = true;
        break;
    default:
        break;
    }
}

void QSubWidget::SetActiveFrame(bool active)
{
    // The border takes the new colour at the next paintEvent; no repaint is requested here.
    m_activeFrame = active;
}

void QSubWidget::ShowMessage(const QString& text)
{
    m_label->SetMessageText(text);
}

void QSubWidget::Reset()
{
    SetMouseMode(0);
    m_label->SetMessageText(QString());
    m_label->update();
}

void QSubWidget::SetCursorCode(int code)
{
    // In PTZ mode this is also the command the next left press starts, not just the look of the
    // pointer.
    m_cursorCode = code;
    const QString key = CursorPictureKey(code);
    if (!key.isEmpty()) {
        const QPixmap picture(GetIconPath(key));
        // A skin without the picture keeps a usable pointer rather than an invisible one.
        if (picture.isNull())
            m_label->setCursor(Qt::ArrowCursor);
        else
            m_label->setCursor(QCursor(picture, picture.width() / 2, picture.height() / 2));
    } else if (code == CursorHand) {
        m_label->setCursor(Qt::PointingHandCursor);
    } else {
        m_label->setCursor(Qt::ArrowCursor);
    }
}

// The image wraps the caller's memory without copying it, so the buffer must stay valid until
// another one replaces it or the widget is destroyed. QImage expects rows padded to four bytes: a
// width of 101 takes 304 bytes a row, not 303. Address 0 keeps the current frame.
void QSubWidget::slot_BufferChange(ulong address, int width, int height)
{
    if (address == 0)
        return;
    delete m_frame;
    m_frame = new QImage(reinterpret_cast<const uchar*>(address), width, height, QImage::Format_RGB888);
}

// Called with the area's own size or the label's, and the later call wins. Halving drops the odd
// pixel: a width of 353 gives a centre of 176, and onMove then accepts x from 0 to 352.
void QSubWidget::updateCentre(const QSize& size)
{
    m_centreX = size.width() / 2;
    m_centreY = size.height() / 2;
    m_deadX = m_centreX / 5;
    m_deadY = m_centreY / 5;
}

void QSubWidget::resizeEvent(QResizeEvent* event)
{
    updateCentre(event->size());
    QFrame::resizeEvent(event);
}

void QSubWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_frame) {
        // Two pixels stay free on each side for the border: an area of 100 x 80 gets a picture of
        // 96 x 76.
        const QRect r = rect().adjusted(2, 2, -2, -2);
        painter.drawImage(QPoint(2, 2), m_frame->scaled(r.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    // A pen of width 2 centred on coordinate 1 fills the two outermost pixels of a side.
    painter.setPen(QPen(QColor(m_activeFrame ? Qt::cyan : Qt::gray), 2, Qt::SolidLine));
    const int w = width();
    const int h = height();
    painter.drawLine(1, 0, 1, h);
    painter.drawLine(w - 1, 0, w - 1, h);
    painter.drawLine(0, 1, w, 1);
    painter.drawLine(0, h - 1, w, h - 1);
}

bool QSubWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_label)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        // Tracking delivers moves with no button held, which the PTZ cursor needs to show the
        // sector before a press.
        m_label->setMouseTracking(true);
        m_label->setCursor(Qt::PointingHandCursor);
        break;
    case QEvent::Leave:
        m_label->setMouseTracking(false);
        break;
    case QEvent::Resize:
        updateCentre(static_cast<QResizeEvent*>(event)->size());
        break;
    case QEvent::MouseButtonPress:
        onPress(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        onMove(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        onRelease(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::Wheel:
        onWheel(static_cast<QWheelEvent*>(event));
        break;
    default:
        break;
    }
    // Returning false lets the label handle the event as well.
    return false;
}

void QSubWidget::onPress(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_leftHeld = true;
        emit action(this);
        if (m_ptzMode) {
            // The code comes from the last move, not from this press's position; in the dead zone
            // it is 0 and is sent all the same.
            m_runningCode = m_cursorCode;
            emit sig_sendPtzCommand(m_runningCode, 0);
        } else if (m_selectMode) {
            m_selStart = event->pos();
            // Marks that no drag has happened yet. timerEvent emits no rectangle for it, and a
            // click without a move reports (-1, -1) as the end of the region.
            m_selEnd = QPoint(-1, -1);
            // Only one id is kept, so a timer still running has to be killed before its id is
            // overwritten.
            if (m_selTimer)
                killTimer(m_selTimer);
            m_selTimer = startTimer(10);
        }
    } else if (event->button() == Qt::RightButton) {
        emit sig_rightBtnClick();
    }
}

void QSubWidget::onMove(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    if (m_ptzMode) {
        // While a button is held the label keeps getting moves from outside itself, so leaving it
        // is detected here and stops the command. Later moves outside send the stop again with
        // code 0.
        if (pos.x() < 0 || pos.y() < 0 || pos.x() > 2 * m_centreX || pos.y() > 2 * m_centreY) {
            SetCursorCode(-1);
            emit sig_sendPtzCommand(m_runningCode, 1);
            m_runningCode = 0;
            m_cursorCode = 0;
            return;
        }
        const int code = CodeAt(pos, m_centreX, m_centreY);
        SetCursorCode(code);
        // Nothing to send while the sector is unchanged or the button is up.
        if ((code == m_runningCode && code != 0) || !m_leftHeld)
            return;
        // The old direction is stopped before the new one starts: going from up to right-up sends
        // (1, 1), then (7, 0). Entering the dead zone sends only the stop.
        if (m_runningCode > 0) {
            emit sig_sendPtzCommand(m_runningCode, 1);
            m_runningCode = code;
        }
        if (code > 0) {
            emit sig_sendPtzCommand(code, 0);
            m_runningCode = code;
        }
    } else if (m_selectMode && m_leftHeld) {
        // Clamped to the label: with a centre x of 100 a drag to 230 ends at 200.
        m_selEnd = QPoint(qBound(0, pos.x(), 2 * m_centreX), qBound(0, pos.y(), 2 * m_centreY));
    }
}

void QSubWidget::onRelease(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_leftHeld = false;
    if (m_selTimer) {
        killTimer(m_selTimer);
        m_selTimer = 0;
    }
    if (m_ptzMode) {
        emit sig_sendPtzCommand(m_runningCode, 1);
        m_runningCode = 0;
    }
    if (m_selectMode) {
        // Copied and cleared before the signals go out, so a connected slot already sees the
        // selection finished. The second signal sends an empty rectangle.
        const QPoint from = m_selStart;
        const QPoint to = m_selEnd;
        m_selStart = QPoint(0, 0);
        m_selEnd = QPoint(0, 0);
        emit sig_selectRegion(m_paneIndex, from, to);
        emit sig_RectanglePoint(m_paneIndex, QPoint(0, 0), QPoint(0, 0));
    } else {
        emit sig_mouseRelease();
    }
}

// A wheel has no release, so the first notch starts the zoom and a timer stops it later. A notch
// the other way stops the running zoom and starts the opposite one, but keeps the timer and its
// interval.
void QSubWidget::onWheel(QWheelEvent* event)
{
    if (!m_ptzMode)
        return;
    m_lastWheel = QDateTime::currentMSecsSinceEpoch();
    const int delta = event->angleDelta().y();
    qCDebug(PaneGridLog) << "mousewheel" << delta << m_lastWheel;
    const int asked = delta > 0 ? PtzZoomIn : PtzZoomOut;
    if (!m_zoomTimer) {
        emit sig_sendPtzCommand(asked, 0);
        m_zoomCode = asked;
        qCDebug(PaneGridLog) << (asked == PtzZoomIn ? "gozoomin" : "gozoomout");
        m_zoomTimer = startTimer(asked == PtzZoomIn ? 10 : 1000);
    } else if (m_zoomCode != asked) {
        emit sig_sendPtzCommand(m_zoomCode, 1);
        emit sig_sendPtzCommand(asked, 0);
        m_zoomCode = asked;
    }
}

void QSubWidget::timerEvent(QTimerEvent* event)
{
    if (m_selTimer && event->timerId() == m_selTimer) {
        if (m_leftHeld && m_selEnd.x() > 0 && m_selEnd.y() > 0)
            emit sig_RectanglePoint(m_paneIndex, m_selStart, m_selEnd);
        return;
    }
    if (m_zoomTimer && event->timerId() == m_zoomTimer) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        qCDebug(PaneGridLog) << "timerEvent" << now;
        // Each notch renews m_lastWheel. The check runs only on a tick, so a zoom begun outwards
        // lasts about a second at least, and one more if a notch came less than 10 ms before the
        // tick.
        if (now - m_lastWheel >= 10) {
            qCDebug(PaneGridLog) << "zoom stop" << m_zoomCode;
            emit sig_sendPtzCommand(m_zoomCode, 1);
            killTimer(m_zoomTimer);
            m_zoomTimer = 0;
            m_zoomCode = 0;
        }
        return;
    }
    QFrame::timerEvent(event);
}

// Qt sends this in place of the second press, so onPress does not run for it. The second value
// tells whether selection mode was on.
void QSubWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit DoubleClickVideoWidget(m_paneIndex, m_selectMode ? 1 : 0);
    QFrame::mouseDoubleClickEvent(event);
}

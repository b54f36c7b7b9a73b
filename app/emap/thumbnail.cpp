/*
 * Paints a shrunk map picture with a frame and hot spot dots, and turns left clicks and drags into
 * picture coordinates. setPixmap sets the two scales with which translate, updateItems and
 * requestCentre convert, so offsets and markers have to be computed again after a new picture.
 * scaled sizes the frame and translate places it by that size, so scaled goes first. showHide only
 * changes the widget's size; resizeEvent then puts it back in the parent's corner.
 */
#include "thumbnail.h"

#include "mappictures.h"

#include <QGraphicsWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <cmath>

CThumbnail::CThumbnail(QWidget *parent)
    : QWidget(parent)
{
    reset();
}

void CThumbnail::reset()
{
    setFixedSize(15, 15);
    m_width = 200;
    m_height = 150;
    m_pixmap = QPixmap();
    m_ratio = 1;
    m_xScale = 1;
    m_yScale = 1;
    setFrame(m_width, m_height);
    m_offset = QPoint(0, 0);
    m_markers.clear();
    // The constructor's call makes the toggle; later resets reuse it, so its signal is connected
    // only once.
    if (!m_toggle) {
        RegisterMapPictures();
        m_toggle = new QToolButton(this);
        m_toggle->setObjectName(QStringLiteral("toggle"));
        m_toggle->setCheckable(true);
        m_toggle->setFixedSize(15, 15);
        m_toggle->setChecked(false);
        m_toggle->setWindowOpacity(0.8);
        m_toggle->setStyleSheet(QStringLiteral("QToolButton{border:0px;background-image:url(:/images/topleft.png)}"
                                               "QToolButton:checked{background-image:url(:/images/bottomright.png)}"));
        connect(m_toggle, &QToolButton::clicked, this, &CThumbnail::showHide);
    }
    update();
}

void CThumbnail::setFrame(int w, int h)
{
    m_frame[0] = QPoint(0, 0);
    m_frame[1] = QPoint(w, 0);
    m_frame[2] = QPoint(w, h);
    m_frame[3] = QPoint(0, h);
}

void CThumbnail::setPixmap(const QPixmap &picture)
{
    if (picture.isNull()) {
        reset();
        return;
    }
    // The picture is stretched to fit, hence a scale for each axis: 1000 x 600 shrunk to 200 x 150
    // gives 0.2 and 0.25.
    m_pixmap = picture.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_xScale = double(m_width) / picture.width();
    m_yScale = double(m_height) / picture.height();
    update();
}

void CThumbnail::setAspect(double ratio)
{
    m_height = int(m_width * ratio);
}

void CThumbnail::scaled(double r)
{
    if (m_pixmap.isNull())
        return;
    // Below 1 the whole width is in view and the frame takes the full overview; r = 2 makes it 100
    // x 75.
    m_ratio = r;
    if (r < 1)
        setFrame(m_width, m_height);
    else
        setFrame(int(m_width / r), int(m_height / r));
}

void CThumbnail::translate(int x, int y)
{
    if (m_ratio < 1 || m_pixmap.isNull()) {
        m_offset = QPoint(0, 0);
    } else {
        const QSize frame = frameSize();
        // With scales 0.2 and 0.25 and a 100 x 75 frame, the centre (500, 300) gives the corner
        // (100 - 50, 75 - 37) = (50, 38).
        m_offset = QPoint(int(x * m_xScale - frame.width() / 2), int(y * m_yScale - frame.height() / 2));
    }
    update();
}

void CThumbnail::showHide(bool expand)
{
    if (expand) {
        // The extra pixel leaves room for the frame's right and bottom lines, drawn at x = m_width
        // and y = m_height.
        setFixedSize(m_width + 1, m_height + 1);
    } else {
        setFixedSize(15, 15);
        hide();
        show();
    }
}

void CThumbnail::updateItems(QMap<int, QGraphicsWidget *> &items)
{
    // Markers are copied positions, so they follow moved items only when this is called again.
    m_markers.clear();
    for (QGraphicsWidget *item : qAsConst(items)) {
        if (!item)
            continue;
        const QPoint pos = item->pos().toPoint();
        m_markers.append(QPoint(int(pos.x() * m_xScale), int(pos.y() * m_yScale)));
    }
    update();
}

void CThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_pixmap.isNull())
        painter.drawPixmap(QRect(0, 0, m_width, m_height), m_pixmap);
    painter.translate(m_offset);
    painter.setPen(QPen(Qt::green, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(m_frame, 4, Qt::OddEvenFill);
    // The markers are in widget coordinates, so the frame's shift is undone before they are drawn.
    painter.translate(-m_offset);
    painter.setPen(QPen(Qt::red, 3));
    for (const QPoint &marker : qAsConst(m_markers))
        painter.drawEllipse(marker, 3, 3);
}

void CThumbnail::requestCentre(const QPoint &pos)
{
    // Reverses the shrinking: at scales 0.2 and 0.25 the pixel (100, 75) asks for (500, 300).
    emit translateto(QPoint(qRound(pos.x() / m_xScale), qRound(pos.y() / m_yScale)));
}

void CThumbnail::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        requestCentre(event->pos());
}

void CThumbnail::mouseMoveEvent(QMouseEvent *event)
{
    // During a move button() names no button; the held ones are in buttons().
    if (event->buttons() & Qt::LeftButton)
        requestCentre(event->pos());
}

// In an 800 x 600 parent, collapsing from 201 x 151 to 15 x 15 moves the corner from (599, 449) to
// (785, 585).
void CThumbnail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The view places the thumbnail by its own full size; so does a resize
    // of the thumbnail, so toggling never shifts it.
    if (QWidget *view = parentWidget())
        move(view->width() - width(), view->height() - height());
}

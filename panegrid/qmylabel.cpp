/*
 * Paints a pane in a fixed order: the message, then the hook's picture, or failing that the frame
 * or the background shared by all labels. The setters store their data and call update(), so the
 * drawing follows later in paintEvent, and a frame's buffer must still be valid then.
 */
#include "qmylabel.h"

#include <QDebug>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "paneevents.h"
#include "skinsettings.h"
#include "panelog.h"

namespace {
// Used for both measuring and drawing, so a text that measured as fitting is wrapped the same way
// when drawn.
const int kMessageFlags = Qt::AlignCenter | Qt::TextWordWrap;
QImage* g_background = nullptr;
bool g_backgroundTried = false;
}

void QMyLabel::LoadBackground()
{
    if (g_backgroundTried)
        return;
    // Set before the attempt, so an unreadable file isn't tried again either.
    g_backgroundTried = true;
    const QString file = GetSkinSettings()->resourcesFolder + "/wndBackGround.png";
    if (!QFileInfo::exists(file))
        return;
    auto* image = new QImage(file);
    if (image->isNull()) {
        delete image;
        return;
    }
    g_background = image;
}

const QImage* QMyLabel::Background()
{
    return g_background;
}

QMyLabel::QMyLabel(QWidget* parent)
    : QLabel(parent)
{
}

QMyLabel::~QMyLabel()
{
    delete m_frame;
}

void QMyLabel::SetMessageText(const QString& text)
{
    if (text == m_message)
        return;
    m_message = text;
    update();
}

QFont QMyLabel::MessageFont() const
{
    QFont f = font();
    // A height of 240 gives 30 pixels. Below 8 the division gives 0, which setPixelSize does not
    // accept.
    f.setPixelSize(qMax(1, height() / 8));
    return f;
}

QString QMyLabel::ShownMessage() const
{
    if (m_message.isEmpty())
        return m_message;
    return FittedMessage(m_message, QFontMetrics(MessageFont()), rect());
}

QString QMyLabel::FittedMessage(const QString& text, const QFontMetrics& fm, const QRect& room)
{
    const auto fits = [&](const QString& t) {
        const QRect drawn = fm.boundingRect(room, kMessageFlags, t);
        return drawn.width() <= room.width() && drawn.height() <= room.height();
    };
    if (fits(text))
        return text;
    // The longest beginning that fits with the ellipsis (the room a text takes grows with its length).
    const QString ellipsis(QChar(0x2026));
    int lo = 0;
    int hi = text.size() - 1;
    while (lo < hi) {
        // Rounded up so that the search ends: with lo = 3 and hi = 4, rounding down would give 3
        // again and again.
        const int mid = (lo + hi + 1) / 2;
        if (fits(text.left(mid).trimmed() + ellipsis))
            lo = mid;
        else
            hi = mid - 1;
    }
    const QString shown = text.left(lo).trimmed() + ellipsis;
    // The loop doesn't measure lo = 0. If even the ellipsis alone is too large, nothing is shown.
    return fits(shown) ? shown : QString();
}

void QMyLabel::slot_BufferChange(ulong address, int width, int height)
{
    delete m_frame;
    m_frame = nullptr;
    // The image refers to the caller's memory, so deleting it frees no pixels. A line of 5 pixels
    // has 15 bytes and takes 16.
    if (address != 0 && width > 0 && height > 0)
        m_frame = new QImage(reinterpret_cast<const uchar*>(address), width, height, QImage::Format_RGB888);
    update();
}

void QMyLabel::SetPaintHook(PaintHook hook, const void* owner)
{
    m_paintHook = std::move(hook);
    m_paintHookOwner = m_paintHook ? owner : nullptr;
    update();
}

bool QMyLabel::ClearPaintHook(const void* owner)
{
    if (!m_paintHook || m_paintHookOwner != owner)
        return false;
    m_paintHook = PaintHook();
    m_paintHookOwner = nullptr;
    update();
    return true;
}

void QMyLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_message.isEmpty()) {
        painter.setPen(QColor(Qt::red));
        painter.setFont(MessageFont());
        painter.drawText(rect(), kMessageFlags, ShownMessage());
    }
    // The hook runs even when there is a message; returning false lets the frame or background
    // follow.
    if (m_paintHook && m_paintHook(painter))
        return;
    if (m_frame) {
        painter.drawImage(QPoint(2, 2), m_frame->scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    } else if (m_message.isEmpty() && g_background) {
        painter.drawImage(QPoint(2, 2),
                          g_background->scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
}

bool QMyLabel::event(QEvent* event)
{
    if (event->type() == static_cast<QEvent::Type>(kFileEndEventType)) {
        qCDebug(PaneGridLog) << "file end";
        // The base class still handles the event afterwards, so a directly connected receiver must
        // not delete the label here; deleteLater is fine.
        emit sig_sendClose();
    }
    return QLabel::event(event);
}

#include "captionlabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace {

// Within width by whole pixels: an elided text is measured in fractions, its advance is rounded.
QString Within(const QFontMetrics& fm, const QString& text, Qt::TextElideMode mode, int width)
{
    for (int room = width; room > 0; --room) {
        const QString shown = fm.elidedText(text, mode, room);
        if (fm.horizontalAdvance(shown) <= width)
            return shown;
    }
    return QString();
}

} // namespace

CCaptionLabel::CCaptionLabel(QWidget* parent)
    : QLabel(parent)
{
}

void CCaptionLabel::SetCaption(const QString& text)
{
    m_caption = text;
    setToolTip(text);
    updateGeometry();
    Fit();
}

QSize CCaptionLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(m_caption) + m.left() + m.right(), QLabel::minimumSizeHint().height());
}

QSize CCaptionLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

QString CCaptionLabel::Shortened(const QString& text, const QFontMetrics& fm, int width)
{
    if (fm.horizontalAdvance(text) <= width)
        return text;
    const int separator = text.lastIndexOf(QLatin1Char(':'));
    if (separator > 0) {
        const QString channel = text.mid(separator);
        const int room = width - fm.horizontalAdvance(channel);
        const QString device = room > 0 ? Within(fm, text.left(separator), Qt::ElideRight, room) : QString();
        // At least a letter of the device besides the ellipsis, or the device part says nothing.
        if (device.size() > 1)
            return device + channel;
    }
    return Within(fm, text, Qt::ElideMiddle, width);
}

void CCaptionLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Fit();
}

void CCaptionLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        Fit();
}

void CCaptionLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    Fit();
}

void CCaptionLabel::Fit()
{
    // Not laid out while hidden: the whole caption until it is shown in its bar.
    const QString shown = isVisible() ? Shortened(m_caption, fontMetrics(), contentsRect().width()) : m_caption;
    if (shown != text())
        setText(shown);
}

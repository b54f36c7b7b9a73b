#include "qmylabel.h"

#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include "paneevents.h"
#include "skinsettings.h"

namespace {
QImage* g_background = nullptr;
bool g_backgroundTried = false;
}

void QMyLabel::LoadBackground()
{
    if (g_backgroundTried)
        return;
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

void QMyLabel::slot_BufferChange(ulong address, int width, int height)
{
    delete m_frame;
    m_frame = nullptr;
    if (address != 0 && width > 0 && height > 0)
        m_frame = new QImage(reinterpret_cast<const uchar*>(address), width, height, QImage::Format_RGB888);
    update();
}

void QMyLabel::SetPaintHook(PaintHook hook)
{
    m_paintHook = std::move(hook);
    update();
}

void QMyLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_message.isEmpty()) {
        painter.setPen(QColor(Qt::red));
        QFont f = painter.font();
        f.setPixelSize(qMax(1, height() / 8));
        painter.setFont(f);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_message);
    }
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
        qDebug() << "file end";
        emit sig_sendClose();
    }
    return QLabel::event(event);
}

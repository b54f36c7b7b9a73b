/*
 * Draws decoded pictures into one widget and has the last one shown again while paused. Play
 * creates the renderer on its first call; before that Render returns false. Drawing, the zoom and
 * selection setters and the timer handler take the same mutex, so they do not use the renderer at
 * the same time. The timer, switched by two signals, asks for a redraw each second while the state
 * is Paused.
 */
#include "wndinfo.h"

#include "ddrawrander.h"
#include "displaytarget.h"
#include "qimagerender.h"

#include <QTimerEvent>
#include <QWidget>

CWndInfo::CWndInfo(DisplayTarget *target, QObject *parent) : QObject(parent), m_target(target)
{
    // A QObject's timer must be started and killed in its own thread; a signal emitted from
    // another thread queues the slot to the right one.
    connect(this, &CWndInfo::sig_StartTimer, this, &CWndInfo::Slot_StartTimer);
    connect(this, &CWndInfo::sig_StopTimer, this, &CWndInfo::Slot_StopTimer);
}

CWndInfo::~CWndInfo()
{
    std::lock_guard<std::mutex> lk(m_bufferMutex);
    delete m_renderer;
    m_renderer = nullptr;
}

int CWndInfo::SetVideoSize(int width, int height)
{
    std::lock_guard<std::mutex> lk(m_bufferMutex);
    m_width = width;
    m_height = height;
    m_frameSize = width * height * 3 / 2;
    return 0;
}

bool CWndInfo::InputFrame(const unsigned char *data, int length)
{
    // The picture is drawn straight from the play library's buffer; no copy is kept (a paused window redraws what
    // its renderer last showed).
    return Render(data, length);
}

bool CWndInfo::Render(const unsigned char *data, int length)
{
    std::lock_guard<std::mutex> lk(m_bufferMutex);
    if (!m_renderer)
        return false;
    const int state = m_state.load();
    // Nothing to draw still counts as success; false is kept for a missing renderer.
    if (state == Stopped || !data || length < 1)
        return true;
    const int w = m_width;
    const int h = m_height;
    if (length < w * h * 3 / 2)
        return true;  // shorter than its size says: never read past its end
    // A full luma plane, then two planes of a quarter each: at 352 x 288 Cb starts at byte 101376,
    // Cr at 126720, and the picture ends at 152064.
    const unsigned char *y = data;
    const unsigned char *cb = data + w * h;
    const unsigned char *cr = data + w * h * 5 / 4;
    const int *source = (m_zoom[2] != 0 && m_zoom[3] != 0) ? m_zoom : nullptr;
    m_renderer->Draw(y, cb, cr, w, h, source);
    return true;
}

void CWndInfo::Play()
{
    if (!m_renderer) {
        auto *widget = static_cast<QWidget *>(m_target->WindowKey());
        VideoRender *renderer = nullptr;
        if (m_rendererKind == Image) {
            auto *image = new QImageRender;
            image->Init(0, widget, m_width, m_height, true);
            renderer = image;
        } else {
            auto *ddraw = new DDrawRander;
            if (ddraw->Init(0, widget, m_width, m_height, true) != 0) {
                delete ddraw;
                auto *image = new QImageRender;
                image->Init(0, widget, m_width, m_height, true);
                renderer = image;
                // The kind follows the fallback, so GetRendererKind names the renderer in use.
                m_rendererKind = Image;
            } else {
                renderer = ddraw;
            }
        }
        // Init runs without the lock and the pointer is published after it, so the drawing thread
        // does not meet a half-built renderer.
        std::lock_guard<std::mutex> lk(m_bufferMutex);
        m_renderer = renderer;
    }
    m_state = Playing;
}

void CWndInfo::SetSelectRect(bool show, int x1, int y1, int x2, int y2)
{
    std::lock_guard<std::mutex> lk(m_bufferMutex);
    if (m_renderer)
        m_renderer->SetSelectRect(show, x1, y1, x2, y2);
}

void CWndInfo::SetZoomSource(int x1, int y1, int x2, int y2)
{
    std::lock_guard<std::mutex> lk(m_bufferMutex);
    if (!m_renderer)
        return;
    int dw = 0;
    int dh = 0;
    m_renderer->GetDisplaySize(dw, dh);
    // A zero size would be divided by below; the zoom set earlier stays.
    if (dw == 0 || dh == 0)
        return;
    const int w = m_width;
    const int h = m_height;
    // Widget pixels become picture pixels: x 100 on a display 704 wide is 50 in a 352-wide
    // picture. The product is 64-bit so that it cannot overflow.
    m_zoom[0] = int(qint64(x1) * w / dw);
    m_zoom[2] = int(qint64(x2) * w / dw);
    m_zoom[1] = int(qint64(y1) * h / dh);
    m_zoom[3] = int(qint64(y2) * h / dh);
}

void CWndInfo::ClearZoom()
{
    std::lock_guard<std::mutex> lk(m_bufferMutex);
    m_zoom[0] = m_zoom[1] = m_zoom[2] = m_zoom[3] = 0;
}

void CWndInfo::ZoomRect(int out[4]) const
{
    std::lock_guard<std::mutex> lk(m_bufferMutex);
    for (int i = 0; i < 4; ++i)
        out[i] = m_zoom[i];
}

bool CWndInfo::TimerRunning() const
{
    std::lock_guard<std::mutex> lk(m_bufferMutex);
    return m_timerId != 0;
}

void CWndInfo::Slot_StartTimer()
{
    const int id = startTimer(1000);
    std::lock_guard<std::mutex> lk(m_bufferMutex);
    // A repeated start replaces the running timer, so two never run side by side.
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = id;
}

void CWndInfo::Slot_StopTimer()
{
    std::lock_guard<std::mutex> lk(m_bufferMutex);
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = 0;
}

void CWndInfo::timerEvent(QTimerEvent *event)
{
    {
        // The inner block frees the mutex before the base handler runs.
        std::lock_guard<std::mutex> lk(m_bufferMutex);
        if (event->timerId() == m_timerId && m_renderer && m_state.load() == Paused) {
            m_renderer->Redraw();
            ++m_redraws;
        }
    }
    QObject::timerEvent(event);
}

/*
 * Turns decoded I420 pictures into RGB images of the pane's size and gets them painted by the
 * pane. Draw crops and scales on the drawing thread, ConvertAndShow converts into an image from a
 * small pool, and Publish puts it in the mailbox and asks the present ticker for a turn.
 * PresentNow then calls update on the pane, whose paint hook takes the newest image. The two
 * threads share the Geometry and Mailbox structs, each under its own mutex. Init has to run on the
 * GUI thread with native set before pictures can show, since that installs the watcher and the
 * hook.
 */
#include "ddrawrander.h"

#include "renderstats.h"
#include "debugout.h"

#include <qmylabel.h>

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QThread>
#include <QWidget>

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

RenderStats &GlobalRenderStats()
{
    static RenderStats stats;
    return stats;
}

namespace {
// One number per thread: a PictureNumberScope sets it around the work on a picture, and Draw on
// the same thread reads it without a parameter. Scopes may nest, as each restores the number it
// found.
thread_local uint64_t t_pictureNumber = 0;
std::atomic<PaintObserver> g_paintObserver{nullptr};
}  // namespace

uint64_t CurrentPictureNumber()
{
    return t_pictureNumber;
}

PictureNumberScope::PictureNumberScope(uint64_t number) : m_before(t_pictureNumber)
{
    t_pictureNumber = number;
}

PictureNumberScope::~PictureNumberScope()
{
    t_pictureNumber = m_before;
}

void SetPaintObserver(PaintObserver observer)
{
    g_paintObserver = observer;
}

PaintObserver CurrentPaintObserver()
{
    return g_paintObserver.load();
}

namespace {

std::mutex g_capsMutex;
DDrawStandInCaps *g_caps = nullptr;

// The caller holds g_capsMutex. The environment is read once, at the first use; an unset or empty
// variable, or "0", leaves the device available.
DDrawStandInCaps &CapsLocked()
{
    if (!g_caps) {
        g_caps = new DDrawStandInCaps;
        const char *off = std::getenv("ORV3_NO_DDRAW");
        if (off && *off && std::strcmp(off, "0") != 0)
            g_caps->canCreate = false;
    }
    return *g_caps;
}

}  // namespace

// Where the pane is and whether it shows, copied on the GUI thread whenever it may have changed, read by the
// drawing thread.
struct DDrawRander::Geometry
{
    std::mutex mutex;
    QRect rect;  // on the desktop
    bool visible = false;
};

// The newest converted picture, handed from the drawing thread to the pane's paint.
struct DDrawRander::Mailbox
{
    std::mutex mutex;
    QImage latest;
    uint64_t latestPicture = 0;  // its number (CurrentPictureNumber when it was converted)
    uint64_t latestSeq = 0;
    uint64_t paintedSeq = 0;
    bool updatePosted = false;
};

class DDrawRander::GeometryWatcher : public QObject
{
public:
    GeometryWatcher(QWidget *widget, std::shared_ptr<Geometry> geometry)
        : m_widget(widget), m_geometry(std::move(geometry))
    {
        widget->installEventFilter(this);
        Refresh();
    }
    void Refresh()
    {
        if (!m_widget)
            return;
        const QRect r(m_widget->mapToGlobal(QPoint(0, 0)), m_widget->size());
        const bool visible = m_widget->isVisible();
        std::lock_guard<std::mutex> lk(m_geometry->mutex);
        m_geometry->rect = r;
        m_geometry->visible = visible;
    }

protected:
    // Runs on the GUI thread, so the widget may be read here. Paint is among the events because a
    // moved parent window sends its children no Move event; the desktop position is then corrected
    // at the next paint. Returning false lets the pane handle the event as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
            // The last picture no longer covers the pane: its background is filled again until one that does.
            if (watched == m_widget)
                m_widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
            Q_FALLTHROUGH();
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Paint:
            if (watched == m_widget)
                Refresh();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    std::shared_ptr<Geometry> m_geometry;
};

void DDrawRander::SetStandInCaps(const DDrawStandInCaps &caps)
{
    std::lock_guard<std::mutex> lk(g_capsMutex);
    CapsLocked() = caps;
}

DDrawStandInCaps DDrawRander::StandInCaps()
{
    std::lock_guard<std::mutex> lk(g_capsMutex);
    return CapsLocked();
}

DDrawRander::DDrawRander(QObject *parent)
    : QObject(parent), m_geometry(std::make_shared<Geometry>()), m_mailbox(std::make_shared<Mailbox>())
{
    CPresentTicker::Instance();  // made here, on the GUI thread
}

DDrawRander::~DDrawRander()
{
    // Comes first, so that the ticker cannot call PresentNow on a renderer being taken apart.
    CPresentTicker::Instance().Forget(this);
    // Destroyed on the GUI thread: the label stops painting our pictures before they go. A pane given another
    // stream (two panes swapped) may have its new renderer already: its pictures stay.
    if (auto *label = qobject_cast<QMyLabel *>(m_window.data())) {
        if (label->ClearPaintHook(this))
            label->setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    delete m_watcher;
    ReleaseAll();
}

// With native set, the pane is wired up once: m_watcher doubles as the mark that this is done.
// Draw calls again without native, from the drawing thread, to renew the surfaces only. The result
// is 0 or the refusal code of InitDirectDraw.
int DDrawRander::Init(int tag, QWidget *widget, int width, int height, bool native)
{
    m_tag = tag;
    if (native) {
        m_window = widget;
        if (widget && !m_watcher) {
            connect(this, SIGNAL(sig_refreshWnd()), widget, SLOT(update()));
            m_watcher = new GeometryWatcher(widget, m_geometry);
            if (auto *label = qobject_cast<QMyLabel *>(widget)) {
                // The hook holds the mailbox by shared pointer and does not touch the renderer, so
                // it needs nothing else of it to stay alive.
                std::shared_ptr<Mailbox> box = m_mailbox;
                label->SetPaintHook([box, label](QPainter &painter) {
                    QImage image;
                    uint64_t seq;
                    uint64_t picture;
                    {
                        std::lock_guard<std::mutex> lk(box->mutex);
                        // Copying a QImage only shares its pixels, so the lock is short and the
                        // drawing thread can publish while the image is painted. The extra
                        // reference also keeps FreeImage from reusing it.
                        image = box->latest;
                        seq = box->latestSeq;
                        picture = box->latestPicture;
                    }
                    if (image.isNull())
                        return false;
                    painter.drawImage(QPoint(0, 0), image);
                    bool first = false;
                    {
                        std::lock_guard<std::mutex> lk(box->mutex);
                        // The same picture may be painted many times, as when the pane is
                        // uncovered; statistics and observer hear of it the first time only.
                        if (seq != box->paintedSeq) {
                            box->paintedSeq = seq;
                            first = true;
                        }
                    }
                    if (first) {
                        GlobalRenderStats().painted.fetch_add(1, std::memory_order_relaxed);
                        if (PaintObserver observer = CurrentPaintObserver())
                            observer(label, picture);
                    }
                    return true;
                }, this);
            }
        }
    } else if (widget) {
        m_window = widget;
    }
    m_width = width;
    m_height = height;
    UpdateDestRect();
    return InitDirectDraw();
}

// Starts from nothing and checks the capabilities in order, each refusal with its own code: -1
// creation, -2 cooperation, -3 primary surface, -6 unreadable capabilities, -5 a missing blit or
// scaling ability, -4 no usable surface. Flags set before a refusal stay set until the next
// ReleaseAll.
int DDrawRander::InitDirectDraw()
{
    ReleaseAll();
    // The window's monitor is asked for on the GUI thread only (widgets are not read elsewhere); a re-initialisation
    // on the drawing thread keeps the device and origin found before.
    if (QThread::currentThread() == thread()) {
        CDDrawMonitors *monitors = CDDrawMonitors::GetInstance();
        monitors->Enumerate();
        monitors->FindDevice(m_window.data(), &m_device, &m_monitorLeft, &m_monitorTop);
    }
    const DDrawStandInCaps caps = StandInCaps();
    if (!caps.canCreate)
        return -1;
    m_created = true;
    if (!caps.cooperates)
        return -2;
    if (!caps.hasPrimary)
        return -3;
    m_primary = true;
    if (!caps.capsReadable)
        return -6;
    if (!(caps.blt && caps.bltFourcc && caps.shrinkX && caps.shrinkY && caps.stretchX && caps.stretchY))
        return -5;
    if (CreateDrawSurface() < 0)
        return -4;
    return 0;
}

int DDrawRander::CreateDrawSurface()
{
    m_videoSurface = false;
    m_surfaceFormat = 0;
    const unsigned accepted = StandInCaps().formats;
    // The order is the preference: with formats = 6 (YUY2 and YV12), YUY2 is chosen. The choice is
    // recorded for SurfaceFormat, while the conversion goes to RGB regardless.
    for (const unsigned format : {unsigned(DDrawStandInCaps::UYVY), unsigned(DDrawStandInCaps::YUY2),
                                  unsigned(DDrawStandInCaps::YV12)})
        if (accepted & format) {
            m_surfaceFormat = int(format);
            m_videoSurface = true;
            break;
        }
    if (!m_videoSurface)
        return -1;
    int rc = 0;
    if (!CreateRgbSurface()) {
        qCDebug(PaneLog, "-------can't create the m_pDDRGBSurface---,createDrawSurface");
        rc = -1;
    }
    return rc;
}

bool DDrawRander::CreateRgbSurface()
{
    // Pooled images and the kept scaled picture belong to the old size. An image still in the
    // mailbox or being painted survives through its own reference.
    m_images.clear();
    m_scaledWidth = m_scaledHeight = 0;
    m_rgbSurface = StandInCaps().rgbSurface;
    return m_rgbSurface;
}

void DDrawRander::ReleaseAll()
{
    m_images.clear();
    m_rgbSurface = false;
    m_videoSurface = false;
    m_primary = false;
    m_created = false;
}

int DDrawRander::Release()
{
    ReleaseAll();
    return 0;
}

QRect DDrawRander::DestRect() const
{
    return m_dest;
}

// Takes the pane's desktop rectangle relative to the monitor: a pane at x = 2000 on a monitor
// starting at 1920 gets 80. An unchanged rectangle costs nothing. The new one is stored before the
// checks, so Init can call this while no primary surface exists and ignore the -1; InitDirectDraw
// then creates the surface.
int DDrawRander::UpdateDestRect()
{
    QRect r;
    {
        std::lock_guard<std::mutex> lk(m_geometry->mutex);
        r = m_geometry->rect;
    }
    // Stored as left, top, right, bottom with right and bottom just outside, as a client rectangle is.
    const QRect dest(QPoint(r.left() - m_monitorLeft, r.top() - m_monitorTop), r.size());
    if (dest == m_dest)
        return 0;
    m_dest = dest;
    if (dest.left() <= 0 && dest.top() <= 0 && dest.left() + dest.width() <= 0 && dest.top() + dest.height() <= 0)
        return -1;
    if (!m_primary)
        return -1;
    return CreateRgbSurface() ? 0 : -1;
}

void DDrawRander::GetDisplaySize(int &width, int &height)
{
    width = m_dest.width();
    height = m_dest.height();
}

int DDrawRander::Draw(const unsigned char *y, const unsigned char *cb, const unsigned char *cr, int width,
                      int height, const int *source)
{
    if (!y || !cb || !cr || width <= 0 || height <= 0)
        return 0;
    // A new picture size renews the surfaces, and so does a missing video or primary surface, so a
    // refused device is tried again with the next picture.
    if (width != m_width || height != m_height || !m_videoSurface || !m_primary) {
        Release();
        m_width = width;
        m_height = height;
        if (Init(m_tag, m_window.data(), width, height, false) < 0)
            return -1;
    }
    QRect onDesktop;
    bool visible;
    {
        std::lock_guard<std::mutex> lk(m_geometry->mutex);
        onDesktop = m_geometry->rect;
        visible = m_geometry->visible;
    }
    if (onDesktop.left() < 0 && onDesktop.right() < 0 && onDesktop.top() < 0 && onDesktop.bottom() < 0)
        return 0;  // minimised
    if (UpdateDestRect() != 0 || !m_rgbSurface)
        return 0;
    if (m_dest.width() <= 0 || m_dest.height() <= 0 || !visible) {
        GlobalRenderStats().skipped.fetch_add(1, std::memory_order_relaxed);
        return 0;  // nothing to see: no conversion
    }

    m_lastPicture = CurrentPictureNumber();
    // The zoom rectangle, on even picture coordinates so the chroma planes line up.
    int left = 0, top = 0, right = width, bottom = height;
    if (source) {
        // A rectangle of 101, 51, 301, 201 in a 704 x 576 picture becomes left 100, top 50, right
        // 301, bottom 201. Luma then starts at 50 * 704 + 100 = 35300 and chroma at 25 * 352 + 50
        // = 8850.
        left = std::clamp(source[0], 0, width) & ~1;
        top = std::clamp(source[1], 0, height) & ~1;
        right = std::clamp(source[2], 0, width);
        bottom = std::clamp(source[3], 0, height);
        // A crop under two pixels either way, or one with its corners reversed, falls back to the
        // whole picture.
        if (right - left < 2 || bottom - top < 2) {
            left = top = 0;
            right = width;
            bottom = height;
        }
    }
    const int cStride = width / 2;
    const unsigned char *sy = y + size_t(top) * width + left;
    const unsigned char *su = cb + size_t(top / 2) * cStride + left / 2;
    const unsigned char *sv = cr + size_t(top / 2) * cStride + left / 2;
    const int cropW = right - left;
    const int cropH = bottom - top;
    const int dw = m_dest.width();
    const int dh = m_dest.height();
    if (cropW == dw && cropH == dh) {
        m_scaledWidth = m_scaledHeight = 0;  // nothing kept: a redraw shows the last picture as it is
        return ConvertAndShow(sy, width, su, sv, cStride, dw, dh, m_lastPicture);
    }
    // Chroma sizes round up so that odd panes fit: 353 x 289 needs 102017 luma bytes and two
    // planes of 177 * 145 = 25665, together 153347.
    const int cw = (dw + 1) / 2;
    const int ch = (dh + 1) / 2;
    m_scaled.resize(size_t(dw) * dh + 2 * size_t(cw) * ch);
    unsigned char *dy = m_scaled.data();
    unsigned char *du = dy + size_t(dw) * dh;
    unsigned char *dv = du + size_t(cw) * ch;
    libyuv::I420Scale(sy, width, su, cStride, sv, cStride, cropW, cropH, dy, dw, du, cw, dv, cw, dw, dh,
                      libyuv::kFilterBilinear);
    m_scaledWidth = dw;
    m_scaledHeight = dh;
    return ConvertAndShow(dy, dw, du, dv, cw, dw, dh, m_lastPicture);
}

// Returns an image of the destination's size that nobody else references, so writing to it neither
// changes a shown picture nor triggers a copy. With four in the pool and none free, the oldest
// leaves it; whoever still holds that one keeps its pixels. Null means the allocation failed.
QImage *DDrawRander::FreeImage()
{
    const QSize size = m_dest.size();
    // One the pane is not painting and will not paint: only this renderer holds it.
    for (QImage &image : m_images)
        if (image.size() == size && image.isDetached())
            return &image;
    if (m_images.size() >= 4)
        m_images.erase(m_images.begin());
    m_images.emplace_back(size, QImage::Format_RGB32);
    return m_images.back().isNull() ? nullptr : &m_images.back();
}

int DDrawRander::ConvertAndShow(const unsigned char *y, int yStride, const unsigned char *cb,
                                const unsigned char *cr, int cStride, int width, int height, uint64_t picture)
{
    QImage *image = FreeImage();
    if (!image)
        return 0;
    // On a little-endian machine libyuv's ARGB has the byte order of Format_RGB32, so the rows are
    // written straight into the image.
    libyuv::I420ToARGB(y, yStride, cb, cStride, cr, cStride, image->bits(), int(image->bytesPerLine()), width,
                       height);
    // The outline goes on the RGB image and not into m_scaled, so a redraw from m_scaled can show
    // a changed selection or none.
    if (m_showSelect) {
        QPainter painter(image);
        painter.setPen(QPen(QColor(0, 255, 0), 1, Qt::SolidLine));
        const QPoint a = m_selectFirst;
        const QPoint b = m_selectSecond;
        painter.drawLine(a, QPoint(a.x(), b.y()));
        painter.drawLine(QPoint(a.x(), b.y()), b);
        painter.drawLine(b, QPoint(b.x(), a.y()));
        painter.drawLine(QPoint(b.x(), a.y()), a);
    }
    GlobalRenderStats().converted.fetch_add(1, std::memory_order_relaxed);
    Publish(*image, picture);
    return 0;
}

void DDrawRander::Publish(const QImage &image, uint64_t picture)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lk(m_mailbox->mutex);
        // A picture still unpainted is counted as replaced.
        if (m_mailbox->latestSeq != m_mailbox->paintedSeq)
            GlobalRenderStats().replaced.fetch_add(1, std::memory_order_relaxed);
        m_mailbox->latest = image;
        m_mailbox->latestPicture = picture;
        ++m_mailbox->latestSeq;
        // One request to the ticker covers all pictures that arrive before PresentNow runs, which
        // will show the newest.
        post = !m_mailbox->updatePosted;
        m_mailbox->updatePosted = true;
    }
    if (post)
        CPresentTicker::Instance().Request(this);  // not presented once this renderer is gone
}

void DDrawRander::PresentNow()
{
    QSize latest;
    {
        std::lock_guard<std::mutex> lk(m_mailbox->mutex);
        // Cleared before update is called, so a picture published from now on asks for a new turn.
        m_mailbox->updatePosted = false;
        latest = m_mailbox->latest.size();
    }
    if (!m_window)
        return;
    // A picture that covers the whole pane is painted over every pixel of it: the pane's background is not filled
    // first (on a grid of panes that fill is most of what painting a picture costs besides the picture itself).
    if (qobject_cast<QMyLabel *>(m_window.data()) && latest == m_window->size())
        m_window->setAttribute(Qt::WA_OpaquePaintEvent, true);
    m_window->update();
}

// Shows the last picture again without a new one from the decoder. If the scaled copy still fits
// the pane, it is converted afresh with the current selection; otherwise the mailbox's image is
// published again as it is, with any outline it carries. Returns -1 when there is no surface, no
// area or no picture yet.
int DDrawRander::Redraw()
{
    if (!m_rgbSurface || m_dest.isEmpty())
        return -1;
    if (m_scaledWidth == m_dest.width() && m_scaledHeight == m_dest.height() && !m_scaled.empty()) {
        const int cw = (m_scaledWidth + 1) / 2;
        const unsigned char *dy = m_scaled.data();
        const unsigned char *du = dy + size_t(m_scaledWidth) * m_scaledHeight;
        const unsigned char *dv = du + size_t(cw) * ((m_scaledHeight + 1) / 2);
        return ConvertAndShow(dy, m_scaledWidth, du, dv, cw, m_scaledWidth, m_scaledHeight, m_lastPicture);
    }
    QImage last;
    {
        std::lock_guard<std::mutex> lk(m_mailbox->mutex);
        last = m_mailbox->latest;
    }
    if (last.isNull())
        return -1;
    Publish(last, m_lastPicture);
    return 0;
}

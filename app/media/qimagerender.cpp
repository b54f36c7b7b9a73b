/*
 * Turns planar YCbCr pictures into RGB and passes them to a widget through a pool of buffers that
 * change state as they move along. Draw takes a Free buffer or adds one, converts into it outside
 * the lock and leaves it Pending. Announce then gets HandOver to run on the object's own thread,
 * where the signal switches the widget to that buffer and the earlier one becomes Free.
 * m_poolMutex guards the states and flags, while conversion and signals run without it. Retired
 * buffers are erased in HandOver after the signals, so the widget has let go of them by then.
 */
#include "qimagerender.h"

#include "renderstats.h"

#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

int g_luma[256];
int g_blueFromCb[256];
int g_greenFromCb[256];
int g_greenFromCr[256];
int g_redFromCr[256];
std::once_flag g_tablesOnce;

inline unsigned char Clamp(int v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline int Sat16(int v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// Halves round up: Avg(10, 11) is 11. Convert nests two calls to weigh a row about 1:2:1 with its
// neighbours: 10 above, 13 below and 20 in the middle give Avg(12, 20) = 16.
inline int Avg(int a, int b)
{
    return (a + b + 1) / 2;
}

// Coefficients are scaled by 8192, hence the shift by 13. With neutral chroma, luma 235 gives 9535
// * 219 = 2088165, which shifts down to 254.
inline void TablePixel(int yv, int cbv, int crv, unsigned char *out)
{
    const int l = g_luma[yv];
    out[0] = Clamp((l + g_redFromCr[crv]) >> 13);
    out[1] = Clamp((l - g_greenFromCb[cbv] - g_greenFromCr[crv]) >> 13);
    out[2] = Clamp((l + g_blueFromCb[cbv]) >> 13);
}

// As the 16-bit saturating vector arithmetic computes it.
inline void VectorPixel(int yv, int cbv, int crv, unsigned char *out)
{
    // Coefficients here are scaled by 64, so results may differ slightly from TablePixel: luma 235
    // with neutral chroma gives 74 * 219 = 16206, which shifts to 253 and not 254.
    const int l = Sat16(74 * (yv - 16));
    const int u = cbv - 128;
    const int v = crv - 128;
    out[0] = Clamp(Sat16(l + Sat16(102 * v)) >> 6);
    out[1] = Clamp(Sat16(Sat16(l - Sat16(25 * u)) - Sat16(52 * v)) >> 6);
    // Blue can pass the 16-bit limit: luma 255 and cb 255 give 17686 + 16383 = 34069, held at
    // 32767. That shifts to 511, and Clamp makes it 255.
    out[2] = Clamp(Sat16(l + Sat16(129 * u)) >> 6);
}

}  // namespace

struct QImageRender::Buffer
{
    // Draw may take a Free buffer and owns it while Writing. Pending waits for HandOver, Shown is
    // held by the label, and Retired is erased at the next hand-over.
    enum State { Free, Writing, Pending, Shown, Retired };
    std::vector<unsigned char> bytes;
    int width = 0;
    int height = 0;
    State state = Free;
};

void QImageRender::BuildTables()
{
    // Renderers may convert on several threads. call_once makes latecomers wait until the tables
    // are filled, so none reads a half-built table.
    std::call_once(g_tablesOnce, [] {
        for (int i = 0; i < 256; ++i) {
            // Equals 9535 * (i - 16), since 9535 * 16 = 152560: luma 16 becomes black.
            g_luma[i] = 9535 * i - 152560;
            g_blueFromCb[i] = 16531 * (i - 128);
            g_greenFromCb[i] = 3203 * (i - 128);
            g_greenFromCr[i] = 6660 * (i - 128);
            g_redFromCr[i] = 13074 * (i - 128);
        }
    });
}

void QImageRender::Convert(const unsigned char *y, const unsigned char *cb, const unsigned char *cr, int w, int h,
                           unsigned char *rgb, int stride)
{
    // Convert is static and may run without Init, so it sees to the tables itself. The input
    // planes are packed: luma rows are w bytes apart, chroma rows w / 2.
    BuildTables();
    const int cw = w / 2;
    const int chRows = h / 2;
    std::vector<unsigned char> luma(static_cast<size_t>(w));
    std::vector<unsigned char> cbRow(static_cast<size_t>(cw));
    std::vector<unsigned char> crRow(static_cast<size_t>(cw));
    const bool smooth = h >= 4;
    for (int row = 0; row < h; ++row) {
        const unsigned char *yl = y + size_t(row) * w;
        // The first and last rows lack a neighbour on one side, so they are copied unsmoothed;
        // reading yl[x - w] on row 0 would leave the plane.
        if (smooth && row >= 1 && row <= h - 2) {
            for (int x = 0; x < w; ++x)
                luma[size_t(x)] = static_cast<unsigned char>(Avg(Avg(yl[x - w], yl[x + w]), yl[x]));
        } else {
            std::memcpy(luma.data(), yl, size_t(w));
        }
        const int k = row / 2;
        const unsigned char *cbl = cb + size_t(k) * cw;
        const unsigned char *crl = cr + size_t(k) * cw;
        if (smooth && row >= 2 && row <= h - 3 && k >= 1 && k <= chRows - 2) {
            for (int x = 0; x < cw; ++x) {
                cbRow[size_t(x)] = static_cast<unsigned char>(Avg(Avg(cbl[x - cw], cbl[x + cw]), cbl[x]));
                crRow[size_t(x)] = static_cast<unsigned char>(Avg(Avg(crl[x - cw], crl[x + cw]), crl[x]));
            }
        } else {
            // The two top rows use the first chroma row and the two bottom rows the last: with
            // height 8, rows 6 and 7 take chroma row 3.
            const int fixed = row <= 1 ? 0 : (row >= h - 2 ? chRows - 1 : k);
            std::memcpy(cbRow.data(), cb + size_t(fixed) * cw, size_t(cw));
            std::memcpy(crRow.data(), cr + size_t(fixed) * cw, size_t(cw));
        }
        unsigned char *out = rgb + size_t(row) * stride;
        const bool vectorRow = smooth && row >= 2 && row <= h - 3;
        // The remainder of a row goes through the tables: width 360 gives 352 vector pixels and 8
        // table pixels.
        const int vectorEnd = vectorRow ? (w / 16) * 16 : 0;
        for (int x = 0; x < vectorEnd; ++x)
            VectorPixel(luma[size_t(x)], cbRow[size_t(x / 2)], crRow[size_t(x / 2)], out + 3 * x);
        for (int x = vectorEnd; x < w; ++x)
            TablePixel(luma[size_t(x)], cbRow[size_t(x / 2)], crRow[size_t(x / 2)], out + 3 * x);
    }
}

QImageRender::QImageRender(QObject *parent) : QObject(parent) {}

QImageRender::~QImageRender()
{
    // On the GUI thread: the label lets our buffer go before it is freed.
    emit sig_DataBufferChange(0, 0, 0);
}

int QImageRender::Init(int tag, QWidget *widget, int width, int height, bool native)
{
    m_tag = tag;
    // Draw calls Init again with a null widget when the size changes, which keeps the signals from
    // being connected twice. The connections are direct when emitted on the widget's thread, and
    // HandOver relies on the slot having run when emit returns.
    if (native && widget) {
        connect(this, SIGNAL(sig_DataBufferChange(ulong, int, int)), widget, SLOT(slot_BufferChange(ulong, int, int)));
        connect(this, SIGNAL(sig_RefreshWnd()), widget, SLOT(update()));
        BuildTables();
    }
    if (width > 0 && height > 0) {
        auto buffer = std::make_unique<Buffer>();
        // All bytes 255 make a white picture, shown until the first real one arrives.
        buffer->bytes.assign(BufferSize(width, height), 0xFF);
        buffer->width = width;
        buffer->height = height;
        std::lock_guard<std::mutex> lk(m_poolMutex);
        for (auto &b : m_buffers)
            if (b->state == Buffer::Pending)
                b->state = Buffer::Retired;
        buffer->state = Buffer::Pending;
        m_buffers.push_back(std::move(buffer));
    }
    m_width = width;
    m_height = height;
    Announce();
    return 0;
}

// Nothing is freed here, because the label may still be painting from a buffer. The buffers are
// marked, and HandOver erases them after telling the label to drop its address.
int QImageRender::Release()
{
    {
        std::lock_guard<std::mutex> lk(m_poolMutex);
        for (auto &b : m_buffers)
            b->state = Buffer::Retired;
        m_nullPending = true;
    }
    Announce();
    return 0;
}

// The label is told on the GUI thread, where it paints: at once there, else by a queued call that is dropped if
// this renderer is gone first.
void QImageRender::Announce()
{
    if (QThread::currentThread() == thread()) {
        HandOver();
        return;
    }
    {
        std::lock_guard<std::mutex> lk(m_poolMutex);
        // Several pictures drawn before the GUI thread gets round to it share one queued call.
        // HandOver clears the flag under the same lock in which it looks for the Pending buffer,
        // so a later picture posts a new call.
        if (m_handOverPosted)
            return;
        m_handOverPosted = true;
    }
    QMetaObject::invokeMethod(this, "HandOver", Qt::QueuedConnection);
}

void QImageRender::HandOver()
{
    bool dropFirst;
    bool refresh;
    Buffer *next = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_poolMutex);
        m_handOverPosted = false;
        dropFirst = std::exchange(m_nullPending, false);
        refresh = std::exchange(m_redrawPending, false);
        for (auto &b : m_buffers)
            if (b->state == Buffer::Pending)
                next = b.get();
    }
    // The drop goes out before the new buffer, so a Release followed by Init ends with the label
    // holding the new address. The lock is not held here, so the slots do not hold up a drawing
    // thread.
    if (dropFirst)
        emit sig_DataBufferChange(0, 0, 0);
    if (next)
        emit sig_DataBufferChange(reinterpret_cast<ulong>(next->bytes.data()), next->width, next->height);
    {
        // The label now holds next (or nothing): every other buffer it held is free.
        std::lock_guard<std::mutex> lk(m_poolMutex);
        // After a plain Redraw, next is null and dropFirst is false, so the Shown buffer keeps its
        // state and Draw cannot pick it.
        for (auto &b : m_buffers) {
            if (b.get() == next)
                b->state = Buffer::Shown;
            else if (b->state == Buffer::Shown && (next || dropFirst))
                b->state = Buffer::Free;
        }
        m_buffers.erase(std::remove_if(m_buffers.begin(), m_buffers.end(),
                                       [](const std::unique_ptr<Buffer> &b) { return b->state == Buffer::Retired; }),
                        m_buffers.end());
    }
    if (next || refresh) {
        if (next)
            GlobalRenderStats().painted.fetch_add(1, std::memory_order_relaxed);
        emit sig_RefreshWnd();
    }
}

int QImageRender::Draw(const unsigned char *y, const unsigned char *cb, const unsigned char *cr, int width,
                       int height, const int *)
{
    if (!y || width <= 0 || height <= 0)
        return 0;
    if (!cb || !cr || (width & 1) || (height & 1))
        return 0;  // the stream path hands on even sizes only
    // The first picture also comes this way if Init was given another size. Release retires the
    // old buffers, and Init sets up one of the new size.
    if (width != m_width || height != m_height) {
        Release();
        m_width = width;
        m_height = height;
        Init(m_tag, nullptr, width, height, false);
    }
    Buffer *target = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_poolMutex);
        for (auto &b : m_buffers)
            if (b->state == Buffer::Free && b->width == width && b->height == height) {
                target = b.get();
                break;
            }
        if (!target) {
            auto buffer = std::make_unique<Buffer>();
            buffer->bytes.resize(BufferSize(width, height));
            buffer->width = width;
            buffer->height = height;
            // The pointer stays valid when the vector grows, because growth moves the unique_ptrs
            // and not the Buffers they own.
            target = buffer.get();
            m_buffers.push_back(std::move(buffer));
        }
        target->state = Buffer::Writing;
    }
    Convert(y, cb, cr, width, height, target->bytes.data(), Stride(width));
    GlobalRenderStats().converted.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lk(m_poolMutex);
        for (auto &b : m_buffers)
            if (b->state == Buffer::Pending) {
                // Never shown: a newer picture takes its turn.
                b->state = b->width == width && b->height == height ? Buffer::Free : Buffer::Retired;
                GlobalRenderStats().replaced.fetch_add(1, std::memory_order_relaxed);
            }
        // Set after the loop above, which would otherwise take this picture for an outdated one
        // and free it.
        target->state = Buffer::Pending;
    }
    Announce();
    return 0;
}

// Asks for a repaint without a new buffer. If a picture is pending too, a single refresh signal
// serves both.
int QImageRender::Redraw()
{
    {
        std::lock_guard<std::mutex> lk(m_poolMutex);
        m_redrawPending = true;
    }
    Announce();
    return 0;
}

void QImageRender::GetDisplaySize(int &width, int &height)
{
    width = m_width;
    height = m_height;
}

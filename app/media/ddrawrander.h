#ifndef DDRAWRANDER_H
#define DDRAWRANDER_H

#include "ddrawmonitors.h"
#include "presentticker.h"
#include "videorender.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <mutex>
#include <vector>

class QWidget;

// What the stand-in display device offers. Tests change it to see each refusal and the fallback; the environment
// variable ORV3_NO_DDRAW=1 makes every device refuse to be created.
struct DDrawStandInCaps
{
    enum Format { UYVY = 1, YUY2 = 2, YV12 = 4 };
    bool canCreate = true;
    bool cooperates = true;
    bool hasPrimary = true;
    bool capsReadable = true;
    bool blt = true;
    bool bltFourcc = true;
    bool shrinkX = true;
    bool shrinkY = true;
    bool stretchX = true;
    bool stretchY = true;
    unsigned formats = UYVY | YUY2 | YV12;  // the video-surface formats the device accepts
    bool rgbSurface = true;
};

// The default pane renderer. The display device is our stand-in: the picture is cropped to the zoom rectangle,
// scaled to the pane's size and converted to RGB with libyuv on the drawing thread, the selection outline is drawn
// on it, and the pane paints it unscaled through its picture label's paint hook. The GUI thread paints only the
// newest picture, in the present ticker's next batch; a picture never replaces one that is being painted.
class DDrawRander : public QObject, public VideoRender, private CPresentTicker::Client
{
    Q_OBJECT
public:
    explicit DDrawRander(QObject *parent = nullptr);
    ~DDrawRander() override;

    int Init(int tag, QWidget *widget, int width, int height, bool native) override;
    int Release() override;
    int Draw(const unsigned char *y, const unsigned char *cb, const unsigned char *cr, int width, int height,
             const int *source) override;
    int UpdateDestRect() override;
    void GetDisplaySize(int &width, int &height) override;
    int Redraw() override;

    // The video-surface format chosen at initialisation (DDrawStandInCaps::Format), 0 before.
    int SurfaceFormat() const { return m_surfaceFormat; }
    QRect DestRect() const;

    static void SetStandInCaps(const DDrawStandInCaps &caps);
    static DDrawStandInCaps StandInCaps();

signals:
    void sig_refreshWnd();

private:
    // On the GUI thread: the pane paints the newest picture.
    void PresentNow() override;

    struct Geometry;
    struct Mailbox;
    class GeometryWatcher;

    int InitDirectDraw();
    int CreateDrawSurface();
    void ReleaseAll();
    bool CreateRgbSurface();
    QImage *FreeImage();
    int ConvertAndShow(const unsigned char *y, int yStride, const unsigned char *cb, const unsigned char *cr,
                       int cStride, int width, int height, uint64_t picture);
    void Publish(const QImage &image, uint64_t picture);

    QPointer<QWidget> m_window;
    int m_tag = 0;
    int m_width = 352;
    int m_height = 288;
    QRect m_dest;  // left, top, right + 1, bottom + 1 on the window's monitor; empty at start
    int m_monitorLeft = 0;
    int m_monitorTop = 0;
    const DDrawGuid *m_device = nullptr;

    bool m_created = false;
    bool m_primary = false;
    bool m_videoSurface = false;
    bool m_rgbSurface = false;
    int m_surfaceFormat = 0;

    std::vector<QImage> m_images;             // the RGB surface: pictures of the destination's size
    std::vector<unsigned char> m_scaled;      // the last picture at the destination's size, I420, for redraws
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    uint64_t m_lastPicture = 0;               // the number of the last picture drawn (CurrentPictureNumber)

    std::shared_ptr<Geometry> m_geometry;
    std::shared_ptr<Mailbox> m_mailbox;
    GeometryWatcher *m_watcher = nullptr;
};

#endif

#ifndef QIMAGERENDER_H
#define QIMAGERENDER_H

#include "videorender.h"

#include <QObject>

#include <memory>
#include <mutex>
#include <vector>

class QWidget;

// The software renderer: converts each picture into a 24-bit RGB buffer of the picture's size (rows padded to 4
// bytes, as the pane reads them) and hands the buffer to the pane's picture label, which paints it scaled.
// A buffer the label may paint is never written: each picture goes into a buffer the label does not hold, the
// label is switched to it on the GUI thread, and only then does the buffer it held become free again.
class QImageRender : public QObject, public VideoRender
{
    Q_OBJECT
public:
    explicit QImageRender(QObject *parent = nullptr);
    ~QImageRender() override;

    int Init(int tag, QWidget *widget, int width, int height, bool native) override;
    int Release() override;
    int Draw(const unsigned char *y, const unsigned char *cb, const unsigned char *cr, int width, int height,
             const int *source) override;
    int UpdateDestRect() override { return 0; }
    void GetDisplaySize(int &width, int &height) override;
    int Redraw() override;

    static int Stride(int width) { return (width * 3 + 3) & ~3; }
    static size_t BufferSize(int width, int height) { return size_t(Stride(width)) * size_t(height); }
    // The conversion of one picture into rows of R, G, B bytes, stride bytes apart: the smoothed rows in groups of
    // 16 pixels with the 6-bit coefficients, the rest with the 13-bit tables. Width and height even.
    static void Convert(const unsigned char *y, const unsigned char *cb, const unsigned char *cr, int width,
                        int height, unsigned char *rgb, int stride);
    static void BuildTables();

signals:
    void sig_DataBufferChange(ulong address, int width, int height);
    void sig_RefreshWnd();

private slots:
    // On the GUI thread: the label is switched to the newest buffer; the one it held becomes free.
    void HandOver();

private:
    struct Buffer;
    void Announce();

    int m_tag = 0;
    int m_width = 0;
    int m_height = 0;

    std::mutex m_poolMutex;                        // guards the buffers' states and the flags below
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    bool m_nullPending = false;                    // the label must drop its buffer
    bool m_handOverPosted = false;
    bool m_redrawPending = false;
};

#endif

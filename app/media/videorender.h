#ifndef VIDEORENDER_H
#define VIDEORENDER_H

#include <QPoint>

class QWidget;

// A renderer drawing decoded I420 pictures (luma, then the Cb plane, then the Cr plane) into one video pane.
class VideoRender
{
public:
    virtual ~VideoRender() = default;
    // native: the widget is the pane's picture widget, connected once; else a re-initialisation from the drawing
    // thread that touches no widget. 0 success, negative failure.
    virtual int Init(int tag, QWidget *widget, int width, int height, bool native) = 0;
    virtual int Release() = 0;
    // source: left, top, right, bottom in picture pixels (digital zoom), or null.
    virtual int Draw(const unsigned char *y, const unsigned char *cb, const unsigned char *cr, int width, int height,
                     const int *source) = 0;
    virtual int UpdateDestRect() = 0;
    // Stores the flag and both corners (widget pixels); the outline shows on the next picture.
    virtual void SetSelectRect(bool show, int x1, int y1, int x2, int y2)
    {
        m_showSelect = show;
        m_selectFirst = QPoint(x1, y1);
        m_selectSecond = QPoint(x2, y2);
    }
    virtual void GetDisplaySize(int &width, int &height) = 0;
    // Shows the last picture drawn again (the redraw of a paused pane), without the picture itself: 0 when there
    // was one.
    virtual int Redraw() = 0;

protected:
    bool m_showSelect = false;
    QPoint m_selectFirst;
    QPoint m_selectSecond;
};

#endif

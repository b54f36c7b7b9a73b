#ifndef SIZEHANDLERECT_H
#define SIZEHANDLERECT_H

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

// One of the eight square grips around a FormResizer. Only the grips on the
// right and bottom edges resize, and only the right and bottom edges follow
// the mouse, so a resize never moves the frame.
class SizeHandleRect : public QWidget
{
    Q_OBJECT
public:
    enum Direction {
        GripTopLeft,
        GripTop,
        GripTopRight,
        GripRight,
        GripBottomRight,
        GripBottom,
        GripBottomLeft,
        GripLeft
    };
    enum State { GripHidden, GripInactive, GripActive };

    SizeHandleRect(QWidget *parent, int direction, QWidget *resizable);

    int direction() const { return m_dir; }
    int gripState() const { return m_state; }
    void setGripState(int state);
    // One resize step: the size at the press plus the delta, kept within the
    // widget's minimum size hint, minimum and maximum size.
    void tryResize(const QSize &delta);

signals:
    // After a drag that changed the size: the press and release points as
    // the sizes of rectangles anchored at the origin.
    void mouseButtonReleased(QRect, QRect);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyCursor();

    int m_dir;
    QPoint m_startPos;
    QPoint m_curPos;
    QSize m_startSize;
    QSize m_curSize;
    QWidget *m_resizable;
    int m_state = GripHidden;
};

#endif

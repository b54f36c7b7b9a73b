#ifndef TOPMOVEWIGET_H
#define TOPMOVEWIGET_H

#include <QFrame>
#include <QPoint>

// Header strip of a large frameless window: dragging it with the left mouse
// button moves the window two levels up (the strip sits in a header widget
// that is a direct child of that window). A full-screen window stays put.
class CTopMoveWiget : public QFrame
{
    Q_OBJECT
public:
    explicit CTopMoveWiget(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QWidget *movedWindow() const;

    bool m_dragging = false;
    QPoint m_pressPos;       // the moved window's position at the last left press
    QPoint m_pressGlobalPos; // the mouse's global position then
};

#endif

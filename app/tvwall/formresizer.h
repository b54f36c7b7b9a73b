#ifndef FORMRESIZER_H
#define FORMRESIZER_H

#include <QRect>
#include <QVector>
#include <QWidget>

class QFrame;
class SizeHandleRect;

// A frame around one form widget with eight grips; dragging the right or
// bottom grips resizes the frame within its minimum and maximum sizes.
class FormResizer : public QWidget
{
    Q_OBJECT
public:
    explicit FormResizer(QWidget *parent = nullptr);
    ~FormResizer() override;

    // Shows the widget in the frame; the one shown before is taken out, not deleted.
    void setFormWindow(QWidget *form);
    QWidget *formWindow() const { return m_formWindow; }
    // SizeHandleRect::State for all eight grips.
    void setState(int state);
    // Puts each grip on its corner or edge midpoint.
    void updateGeometry();
    const QVector<SizeHandleRect *> &grips() const { return m_handles; }

signals:
    // A grip drag changed the size (the grip's two rectangles, unchanged).
    void formWindowSizeChanged(QRect, QRect);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QFrame *m_frame;
    QVector<SizeHandleRect *> m_handles;
    QWidget *m_formWindow = nullptr;
};

#endif

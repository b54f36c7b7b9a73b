/*
 * Stacks a frame that fills the resizer, the form widget inside it and a ring of grips on top. The
 * constructor builds all three, and each later resize runs updateGeometry(), so the grips follow
 * the new size. A grip's release signal goes out unchanged as formWindowSizeChanged, which lets a
 * subclass act on a finished drag.
 */
#include "formresizer.h"

#include "sizehandlerect.h"

#include <QFrame>
#include <QVBoxLayout>

FormResizer::FormResizer(QWidget *parent)
    : QWidget(parent)
    , m_frame(new QFrame)
{
    setWindowFlags(windowFlags() | Qt::SubWindow);
    setBackgroundRole(QPalette::Base);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);
    auto *inner = new QVBoxLayout(m_frame);
    inner->setContentsMargins(0, 0, 0, 0);

    // Relies on the directions being consecutive values. The grips are created after the frame
    // joined the resizer, so they stack above it.
    for (int dir = SizeHandleRect::GripTopLeft; dir <= SizeHandleRect::GripLeft; ++dir) {
        auto *grip = new SizeHandleRect(this, dir, this);
        connect(grip, &SizeHandleRect::mouseButtonReleased, this, &FormResizer::formWindowSizeChanged);
        m_handles.append(grip);
    }
    setState(SizeHandleRect::GripActive);
    updateGeometry();
}

FormResizer::~FormResizer() = default;

void FormResizer::setFormWindow(QWidget *form)
{
    QLayout *layout = m_frame->layout();
    // Deletes just the layout item; the widget itself lives on as a child of the frame.
    if (layout->count() > 0)
        delete layout->takeAt(0);
    m_formWindow = form;
    if (form)
        layout->addWidget(form);
}

void FormResizer::setState(int state)
{
    for (SizeHandleRect *grip : qAsConst(m_handles))
        grip->setGripState(state);
}

// Hides the non-virtual QWidget::updateGeometry(), so a call here moves grips and tells no parent
// layout.
void FormResizer::updateGeometry()
{
    // The inner frame fills the resizer (no margins), so its geometry is the
    // resizer's own rectangle, also before the layout first ran.
    const QRect g = rect();
    const int w = g.width();
    const int h = g.height();
    for (SizeHandleRect *grip : qAsConst(m_handles)) {
        QPoint at;
        switch (grip->direction()) {
        case SizeHandleRect::GripTopLeft: at = QPoint(g.x(), g.y()); break;
        case SizeHandleRect::GripTop: at = QPoint(g.x() + w / 2, g.y()); break;
        case SizeHandleRect::GripTopRight: at = QPoint(g.x() + w, g.y()); break;
        case SizeHandleRect::GripRight: at = QPoint(g.x() + w, g.y() + h / 2); break;
        case SizeHandleRect::GripBottomRight: at = QPoint(g.x() + w, g.y() + h); break;
        case SizeHandleRect::GripBottom: at = QPoint(g.x() + w / 2, g.y() + h); break;
        case SizeHandleRect::GripBottomLeft: at = QPoint(g.x(), g.y() + h); break;
        default: at = QPoint(g.x(), g.y() + h / 2); break;
        }
        // For a 100 x 60 resizer the right grip's point is (100, 30), so it moves to (95, 25).
        grip->move(at - QPoint(5, 5));
    }
}

void FormResizer::resizeEvent(QResizeEvent *event)
{
    updateGeometry();
    QWidget::resizeEvent(event);
}

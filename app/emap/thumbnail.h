#ifndef THUMBNAIL_H
#define THUMBNAIL_H

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QGraphicsWidget;
class QToolButton;

// The map view's overview in its bottom-right corner: the shown map's
// picture shrunk to 200 pixels wide, a green frame around the part the view
// shows, and a red dot for each hot spot. A click or a drag with the left
// button asks the view to centre there. The toggle in the top-left corner
// collapses it to the toggle alone (the state it starts in) or expands it.
class CThumbnail : public QWidget
{
    Q_OBJECT

public:
    explicit CThumbnail(QWidget *parent = nullptr);

    // The collapsed, empty state; the toggle keeps its checked state.
    void reset();
    // The shown map's picture; a null picture resets.
    void setPixmap(const QPixmap &picture);
    // The view's height / width; the overview's height follows at the next expansion.
    void setAspect(double ratio);

    int overviewWidth() const { return m_width; }
    int overviewHeight() const { return m_height; }
    double ratio() const { return m_ratio; }
    double xScale() const { return m_xScale; }
    double yScale() const { return m_yScale; }
    QPoint offset() const { return m_offset; }
    QSize frameSize() const { return QSize(m_frame[2].x(), m_frame[2].y()); }
    QList<QPoint> markers() const { return m_markers; }
    QToolButton *toggle() const { return m_toggle; }
    bool hasPicture() const { return !m_pixmap.isNull(); }

public slots:
    // r: the zoomed picture's width in view widths.
    void scaled(double r);
    // Centres the frame on the view's centre, given in picture coordinates.
    void translate(int x, int y);
    void translate(const QPoint &centre) { translate(centre.x(), centre.y()); }
    void showHide(bool expand);
    void updateItems(QMap<int, QGraphicsWidget *> &items);

signals:
    void translateto(const QPoint &point);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setFrame(int w, int h);
    void requestCentre(const QPoint &pos);

    int m_width = 200;
    int m_height = 150;
    QPixmap m_pixmap;
    double m_ratio = 1;
    double m_xScale = 1;
    double m_yScale = 1;
    QPoint m_offset;
    QPoint m_frame[4];
    QList<QPoint> m_markers;
    QToolButton *m_toggle = nullptr;
};

#endif

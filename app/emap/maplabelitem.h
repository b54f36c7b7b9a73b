#ifndef MAPLABELITEM_H
#define MAPLABELITEM_H

#include <QGraphicsWidget>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QString>

#include <memory>

class QFontMetrics;
class TiXmlElement;

// A hot spot on a map: a camera or an alarm input of a device (an IDEV
// element). The item's position is the hot spot's anchor in the picture's
// coordinates; it keeps its size on screen at every zoom. The element
// belongs to the document, never to the item.
class CMapLabelItem : public QGraphicsWidget
{
    Q_OBJECT

public:
    enum Kind { AlarmInput = 0, VideoChannel = 1, MapLink = 2 };
    enum { BlinkInterval = 400 };

    CMapLabelItem(TiXmlElement *element, bool editable, QGraphicsItem *parent = nullptr);
    ~CMapLabelItem() override;

    virtual TiXmlElement *element() const { return m_element; }
    virtual void updateText();
    virtual QPoint iconPos() const { return QPoint(-8, -18); }
    virtual QRect textRect() const;
    virtual QRect closeButtonRect() const;
    virtual void drawIcon(QPainter *painter);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Takes the element out of its parent and deletes it; the item then shows no element.
    void removeElement();
    // Forgets the element without deleting it (its map was taken out of the document).
    void detachElement() { m_element = nullptr; }

    int key() const { return m_key; }
    void setKey(int key) { m_key = key; }
    int kind() const { return m_kind; }
    QString text() const { return m_text; }
    int textColor() const { return m_textColor; }
    int blinkTimerId() const { return m_timerId; }
    // True while one of the item's mouse handlers runs: a receiver of its
    // signals that removes it must leave the deletion to the event loop.
    bool inHandler() const { return m_handlerDepth > 0; }

signals:
    void Clicked();
    void RClicked();
    void DoubleClicked();
    void Clicked(int key);
    void RClicked(int key);
    void DoubleClicked(int key);
    void Clicked(void *item);
    void RClicked(void *item);
    void DoubleClicked(void *item);
    void itemRmoved(int key);
    void itemMoved();

public slots:
    void start(int);
    void start() { start(0); }
    void stop(int);
    void stop() { stop(1); }

protected:
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

    // A picture file, loaded once.
    static QPixmap picture(const QString &file);
    // Sets the label and keeps the geometry in step with its width.
    void setText(const QString &text);
    int textWidth() const;

    int m_key = 0;
    int m_kind = VideoChannel;
    TiXmlElement *m_element = nullptr;
    std::unique_ptr<QFontMetrics> m_fontMetrics;
    QString m_text;
    bool m_pressed = false;
    bool m_editable = false;
    QPointF m_pressItemPos;
    QPointF m_pressScenePos;
    int m_textColor = Qt::white;
    int m_timerId = 0;

private:
    struct HandlerScope;
    int m_handlerDepth = 0;
};

#endif

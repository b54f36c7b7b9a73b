/*
 * Draws one hot spot on a map as a dark plate with icon and caption, and turns mouse input on it
 * into signals. The caption comes from the item's XML element, and its width drives the bounding
 * box, the text area and the close button. In an editable item a drag moves only the item, and the
 * release writes the new position to the element. Signals go out while a handler is still running,
 * so a slot may ask for the item's removal, and the handler depth tells when deletion has to wait.
 * A timer switches the caption colour between start and stop.
 */
#include "maplabelitem.h"
#include "mappictures.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "hotspotkey.h"
#include "mapfile.h"

#include <QFontMetrics>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOptionGraphicsItem>
#include <QTimerEvent>

#include <tinyxml.h>

// The pictures are drawn at build time into this library's resources; a
// static library needs its resources registered by hand.
void RegisterMapPictures()
{
    // The initializer of a local static runs once, so every item may call this at no cost.
    static const bool registered = [] {
        Q_INIT_RESOURCE(emap_pictures);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

QString DeviceLabel(int id)
{
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(id);
    if (!device)
        return QString::number(id);
    // The length is capped at the field size, so a name that fills its field without a terminator
    // is not read beyond it; the address stands in for an empty name.
    QString name = QString::fromUtf8(device->DevName, int(qstrnlen(device->DevName, sizeof device->DevName)));
    if (name.isEmpty())
        name = QString::fromUtf8(device->Adress, int(qstrnlen(device->Adress, sizeof device->Adress)));
    // The device is given back only after its text has been copied into the string.
    device->Release();
    return name;
}

} // namespace

// Counts the mouse handlers running on the item, so a removal from inside
// one of them defers the deletion until the handler has returned.
struct CMapLabelItem::HandlerScope
{
    explicit HandlerScope(CMapLabelItem *item) : m_item(item) { ++m_item->m_handlerDepth; }
    ~HandlerScope() { --m_item->m_handlerDepth; }
    CMapLabelItem *m_item;
};

CMapLabelItem::CMapLabelItem(TiXmlElement *element, bool editable, QGraphicsItem *parent)
    : QGraphicsWidget(parent)
    , m_element(element)
    , m_fontMetrics(new QFontMetrics(font()))
    , m_text(QStringLiteral("new item"))
    , m_editable(editable)
{
    RegisterMapPictures();
    setAcceptHoverEvents(true);
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    // The label keeps its size on screen when the view is zoomed; only its anchor point follows
    // the map.
    setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
    updateText();
}

CMapLabelItem::~CMapLabelItem() = default;

QPixmap CMapLabelItem::picture(const QString &file)
{
    QPixmap pixmap;
    // A file that fails to load is not cached: the caller gets a null pixmap and the next paint
    // tries again.
    if (!QPixmapCache::find(file, &pixmap) && pixmap.load(file))
        QPixmapCache::insert(file, pixmap);
    return pixmap;
}

void CMapLabelItem::updateText()
{
    // Channels are stored from 0 and shown from 1, so channel="3" reads as 4; an element without
    // the attribute shows 0.
    const int channel = m_element && m_element->Attribute("channel") ? MapAttributeInt(m_element, "channel") + 1 : 0;
    const int id = MapAttributeInt(m_element, "id");
    // Without a channelType the kind keeps the value it had.
    if (m_element && m_element->Attribute("channelType"))
        m_kind = MapAttributeInt(m_element, "channelType");
    const QString device = DeviceLabel(id);
    if (m_kind != AlarmInput)
        setText(QStringLiteral("%1:%2").arg(device).arg(channel));
    else
        setText(QStringLiteral("%1:%2%3").arg(device, CInitLanguage::Translate(QStringLiteral("Emap.Alarm Channel"))).arg(channel));
}

void CMapLabelItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    // The scene must hear of the change while boundingRect still gives the old size, because the
    // new text alters its width.
    prepareGeometryChange();
    m_text = text;
    update();
}

int CMapLabelItem::textWidth() const
{
    return m_fontMetrics->horizontalAdvance(m_text);
}

QRect CMapLabelItem::textRect() const
{
    return QRect(12, -20, textWidth(), 21);
}

QRect CMapLabelItem::closeButtonRect() const
{
    // For a text 80 wide the button spans 90 to 106, inside the bounding box that ends at 110. The
    // empty rectangle of a fixed item contains no point, so a press there never counts as a close.
    return m_editable ? QRect(textWidth() + 10, -18, 16, 16) : QRect(0, 0, 0, 0);
}

void CMapLabelItem::drawIcon(QPainter *painter)
{
    const QString file = m_kind != AlarmInput ? QStringLiteral(":/images/map_camera.png")
                                              : QStringLiteral(":/images/map_Alarm.png");
    painter->drawPixmap(iconPos(), picture(file));
}

QRectF CMapLabelItem::boundingRect() const
{
    return QRectF(-10, -21, textWidth() + 40, 26);
}

QPainterPath CMapLabelItem::shape() const
{
    QPainterPath path;
    path.addEllipse(boundingRect());
    return path;
}

void CMapLabelItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QRectF plate = boundingRect().adjusted(1, 1, -4, -4);
    painter->setPen(Qt::black);
    painter->setBrush(Qt::black);
    painter->setOpacity(0.6);
    const bool hovered = option->state & QStyle::State_MouseOver;
    if (option->state & QStyle::State_Sunken)
        painter->translate(2, 2);
    else if (hovered)
        painter->translate(-2, -2);
    painter->drawRoundedRect(plate, 3, 3, Qt::AbsoluteSize);
    // Only the plate is translucent; icon, text and button are drawn at full opacity.
    painter->setOpacity(1);

    drawIcon(painter);
    painter->setPen(QColor(Qt::GlobalColor(m_textColor)));
    painter->setFont(font());
    painter->drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);

    if (m_editable && hovered) {
        const QString close = CAppContext::GetInstance()->IconFile(QStringLiteral("close_white"), QStringLiteral("MainWnd"));
        painter->drawPixmap(closeButtonRect().topLeft(), picture(close));
    }
}

void CMapLabelItem::removeElement()
{
    DeleteMapElement(m_element);
    // The element has been freed, so the pointer is cleared for the handlers that test it before
    // writing.
    m_element = nullptr;
}

void CMapLabelItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    update();
    QGraphicsWidget::hoverLeaveEvent(event);
}

void CMapLabelItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    HandlerScope scope(this);
    if (event->button() == Qt::LeftButton) {
        if (closeButtonRect().contains(event->pos().toPoint())) {
            // Leads to this item's removal: nothing of it is used afterwards.
            emit itemRmoved(m_key);
            return;
        }
        m_pressed = m_editable;
        m_pressItemPos = pos();
        m_pressScenePos = event->scenePos();
        // The key is copied before the first signal, so the second carries the key the item had at
        // the press whatever a slot does in between.
        const int key = m_key;
        emit Clicked();
        emit Clicked(key);
        emit Clicked(static_cast<void *>(this));
    } else if (event->button() == Qt::RightButton) {
        const int key = m_key;
        emit RClicked();
        emit RClicked(key);
        emit RClicked(static_cast<void *>(this));
    } else {
        event->ignore();
    }
}

void CMapLabelItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    // The position is worked out from the press, not added up move by move: item at (100, 50),
    // pressed at (110, 45) and now at (130, 60), goes to (120, 65).
    if (m_editable && m_pressed)
        setPos(m_pressItemPos + event->scenePos() - m_pressScenePos);
}

void CMapLabelItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    HandlerScope scope(this);
    m_pressed = false;
    // The element is null once removeElement has run, and then there is nowhere to store the
    // position.
    if (m_editable && event->button() == Qt::LeftButton && m_element) {
        m_element->SetAttribute("posx", qRound(pos().x()));
        m_element->SetAttribute("posy", qRound(pos().y()));
        emit itemMoved();
    }
    update();
}

void CMapLabelItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    HandlerScope scope(this);
    if (event->button() != Qt::LeftButton)
        return;
    const int key = m_key;
    emit DoubleClicked();
    emit DoubleClicked(key);
    emit DoubleClicked(static_cast<void *>(this));
    update();
}

void CMapLabelItem::timerEvent(QTimerEvent *event)
{
    // An id of 0 means no blinking; ticks of other timers belong to the base class.
    if (m_timerId == 0 || event->timerId() != m_timerId) {
        QGraphicsWidget::timerEvent(event);
        return;
    }
    // After a stop the text is white, so the first tick makes it yellow and the next ones
    // alternate green and yellow.
    m_textColor = m_textColor == Qt::yellow ? Qt::green : Qt::yellow;
    update();
}

void CMapLabelItem::start(int)
{
    // A second start keeps the running timer; another one would overwrite the id and stop could no
    // longer kill the first.
    if (m_timerId == 0)
        m_timerId = startTimer(BlinkInterval);
}

void CMapLabelItem::stop(int)
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    // The colour is reset even if no timer was running, so calling stop twice does no harm.
    m_textColor = Qt::white;
    update();
}

/*
 * Shows a hot spot that leads to another map, taking its mouse handling and drawing from the label
 * item and supplying its own caption, kind and icon.
 */
#include "mapimageitem.h"

#include "core/initlanguage.h"

#include <QPainter>

#include <tinyxml.h>

CMapImageItem::CMapImageItem(TiXmlElement *element, bool editable, QGraphicsItem *parent)
    : CMapLabelItem(element, editable, parent)
{
    // The base constructor's call to updateText runs the base version, since this override is not
    // reachable until the base part is built; without this call the device caption would stay.
    updateText();
}

void CMapImageItem::updateText()
{
    const char *name = m_element ? m_element->Attribute("name") : nullptr;
    setText(QStringLiteral("%1:%2").arg(CInitLanguage::Translate(QStringLiteral("Map")),
                                        name ? QString::fromUtf8(name) : QString()));
    m_kind = MapLink;
}

void CMapImageItem::drawIcon(QPainter *painter)
{
    painter->drawPixmap(iconPos(), picture(QStringLiteral(":/images/map_scene.png")));
}

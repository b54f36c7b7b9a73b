#ifndef MAPIMAGEITEM_H
#define MAPIMAGEITEM_H

#include "maplabelitem.h"

// A hot spot that links to another map (an IIMG element): "Map:" and the
// linked picture's name, with the map picture.
class CMapImageItem : public CMapLabelItem
{
    Q_OBJECT

public:
    CMapImageItem(TiXmlElement *element, bool editable, QGraphicsItem *parent = nullptr);

    void updateText() override;
    void drawIcon(QPainter *painter) override;
};

#endif

#ifndef MYLISTWIDGETITEM_H
#define MYLISTWIDGETITEM_H

#include <QListWidgetItem>

class TiXmlElement;

// An entry of the editor's picture strip: the IMG element it shows. The
// element belongs to the e-map document.
class CMyListWidgetItem : public QListWidgetItem
{
public:
    CMyListWidgetItem(const QIcon &icon, const QString &text, QListWidget *parent = nullptr);

    TiXmlElement *m_element = nullptr;
};

#endif

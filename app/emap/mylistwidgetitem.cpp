/*
 * Hands icon, text and list to the base item; m_element stays null until set.
 */
#include "mylistwidgetitem.h"

CMyListWidgetItem::CMyListWidgetItem(const QIcon &icon, const QString &text, QListWidget *parent)
    : QListWidgetItem(icon, text, parent, QListWidgetItem::Type)
{
}

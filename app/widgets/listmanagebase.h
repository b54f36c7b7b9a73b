#ifndef LISTMANAGEBASE_H
#define LISTMANAGEBASE_H

#include "myctrllist.h"

class CPushButton;

// A CMyCtrlList with a floating "new item" button that sits just under the
// last entry (or 30 px above the bottom once the list is full) and appends
// an entry named by the translation of "List.new Item".
class CListManageBase : public CMyCtrlList
{
    Q_OBJECT
public:
    explicit CListManageBase(QWidget *parent = nullptr);

    virtual CMyListItem *createItem(const QString &caption);
    void setNewItemText(const QString &text);
    void clear();

    int capacity() const { return m_capacity; }
    CPushButton *newItemButton() const { return m_newButton; }

signals:
    void itemCreated();

public slots:
    virtual void newItem();
    void listItemRemoved(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CPushButton *m_newButton = nullptr;
    int m_capacity = 0;
    int m_buttonX = 0;
    int m_buttonWidth = 0;
};

#endif

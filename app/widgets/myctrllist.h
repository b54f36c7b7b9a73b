#ifndef MYCTRLLIST_H
#define MYCTRLLIST_H

#include <QList>
#include <QScrollArea>

class CMyListItem;
class QButtonGroup;
class QVBoxLayout;

// A scrolling vertical list of CMyListItem entries of which at most one is
// current (the checked button of an exclusive group). Object-form signals
// come before their index forms. Removed entries leave the list at once and
// are deleted once control is back in the event loop, so an entry may be
// removed in answer to its own signal.
class CMyCtrlList : public QScrollArea
{
    Q_OBJECT
public:
    using Items = QList<CMyListItem *>;

    explicit CMyCtrlList(QWidget *parent = nullptr);
    ~CMyCtrlList() override;

    CMyListItem *addItem(const QString &caption);
    int addItem(CMyListItem *item);
    virtual void removeAt(int index);
    // Takes the entry at pos out without deleting it (re-selecting like a
    // removal, without itemRemoved) and returns the position after it.
    Items::iterator takeItem(Items::iterator pos);
    // Takes the entry out and hands it back: no signal, no re-selection.
    CMyListItem *takeAt(int index);
    void clear();

    void setCurrentIndex(int index);
    void setCurrentItem(CMyListItem *item, bool notify);
    CMyListItem *currentItem() const;
    int currentIndex() const;
    CMyListItem *item(int index) const;
    int indexOf(CMyListItem *item) const;
    int count() const { return m_items.size(); }
    Items &items() { return m_items; }

signals:
    void itemClicked(CMyListItem *item);
    void itemClicked(int index);
    void currentItemChanged(CMyListItem *item);
    void currentItemChanged(int index);
    void itemRemoved(int index);
    void currentItemRemoved(int index);

public slots:
    // Virtual: a list whose entries carry data of their own overrides it.
    virtual void removeItem(CMyListItem *item);
    void buttonClicked(int id);

protected:
    QVBoxLayout *m_layout = nullptr;

private:
    // Out of the layout and the group; true when it was the current entry.
    bool detach(CMyListItem *item);
    void selectAfterRemoval(int index);
    void uncheckCurrent();

    Items m_items;
    QButtonGroup *m_group = nullptr;
    int m_currentIndex = -1;
};

#endif

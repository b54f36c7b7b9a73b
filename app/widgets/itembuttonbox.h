#ifndef ITEMBUTTONBOX_H
#define ITEMBUTTONBOX_H

#include <QFrame>
#include <QList>

class CItemButton;
class QVBoxLayout;

// A column of text buttons of which one is current, with the tool box's
// selection signals but no pages. Only the index forms of the signals are
// emitted; the object forms are declared for connections that never fire.
class CItemButtonBox : public QFrame
{
    Q_OBJECT
public:
    explicit CItemButtonBox(QWidget *parent = nullptr);

    CItemButton *addItem(const QString &text);
    void addItem(CItemButton *button);
    int currentIndex() const;
    int count() const { return m_buttons.size(); }
    CItemButton *button(int index) const { return m_buttons.value(index); }

signals:
    void currentItemChanging(QWidget *button);
    void currentItemChanging(int index);
    void currentItemChanged(QWidget *button);
    void currentItemChanged(int index);

public slots:
    void setCurrentItem(QWidget *button);
    // A negative index unchecks the current button silently and keeps it current.
    void setCurrentItem(int index);

private:
    QVBoxLayout *m_layout = nullptr;
    QList<CItemButton *> m_buttons;
    CItemButton *m_current = nullptr;
};

#endif

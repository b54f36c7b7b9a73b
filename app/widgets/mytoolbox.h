#ifndef MYTOOLBOX_H
#define MYTOOLBOX_H

#include <QFrame>
#include <QList>

class CToolBoxItem;
class QVBoxLayout;

// A vertical stack of pages under title buttons, one page open at a time.
// Pressing a title opens its page, also when it is open already, with
// currentItemChanging (page left, index) before and currentItemChanged (page
// opened, index) after; object forms come first.
class CMyToolBox : public QFrame
{
    Q_OBJECT
public:
    explicit CMyToolBox(QWidget *parent = nullptr);

    void addItem(QWidget *page, const QString &title, int styleNumber);
    int currentIndex() const;
    QWidget *currentWidget();
    int count() const { return m_titles.size(); }
    CToolBoxItem *title(int index) const { return m_titles.value(index); }

signals:
    void currentItemChanging(QWidget *page);
    void currentItemChanging(int index);
    void currentItemChanged(QWidget *page);
    void currentItemChanged(int index);

public slots:
    void setCurrentItem(QWidget *title);
    // A negative index only closes the open page, silently.
    void setCurrentItem(int index);

private:
    QVBoxLayout *m_layout = nullptr;
    QList<CToolBoxItem *> m_titles;
    QList<QWidget *> m_pages;
    CToolBoxItem *m_currentTitle = nullptr;
    QWidget *m_currentPage = nullptr;
};

#endif

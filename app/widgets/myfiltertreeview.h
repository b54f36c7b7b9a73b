#ifndef MYFILTERTREEVIEW_H
#define MYFILTERTREEVIEW_H

#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QTreeView>

class CMyFilterProxyModel;
class QLineEdit;
class QToolButton;

// A device tree view with a search field in its header: typing narrows the
// tree to the devices whose names match; groups and channels stay. The
// view shows its own filter model; indexes in its signals are the filter
// model's.
//
// While a text is set, the groups that hold a match are open down to it and
// the first match is in view; the rest is closed. Clearing the text gives the
// tree back as the user had it before the search (open rows and scroll).
class CMyFilterTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit CMyFilterTreeView(QWidget *parent = nullptr);

    // The model becomes the source of the filter model.
    void setModel(QAbstractItemModel *model) override;

    void setTreeDoubleClick(bool on) { m_treeDoubleClick = on; }
    bool treeDoubleClick() const { return m_treeDoubleClick; }

    QLineEdit *searchEdit() const { return m_searchEdit; }
    QToolButton *searchButton() const { return m_searchButton; }
    CMyFilterProxyModel *filterModel() const { return m_filterModel; }

signals:
    void leftClicked(const QModelIndex &index, QMouseEvent *event);
    void rightClicked(const QModelIndex &index);

protected slots:
    void patternChanged(const QString &text);
    void searchActived(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // Opens the top-level rows and every row above a match, and scrolls the
    // first match into view; with afresh, every other row is closed first.
    void showMatches(bool afresh);
    // Opens the rows under parent that hold a match; true when one does.
    bool openToMatches(const QModelIndex &parent, QModelIndex *first);
    void rememberTree();
    void restoreTree();

    QLineEdit *m_searchEdit;
    QToolButton *m_searchButton;
    CMyFilterProxyModel *m_filterModel;
    bool m_treeDoubleClick = true;
    // The tree as the user had it before the search: open rows of the
    // source model and the scroll position.
    bool m_searching = false;
    QList<QPersistentModelIndex> m_openBefore;
    int m_scrollBefore = 0;
};

#endif

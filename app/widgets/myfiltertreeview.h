#ifndef MYFILTERTREEVIEW_H
#define MYFILTERTREEVIEW_H

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QTreeView>

#include <vector>

class CMyFilterProxyModel;
class QElapsedTimer;
class QLineEdit;
class QTimer;
class QToolButton;

// A device tree view with a search field in its header: typing narrows the
// tree to the devices whose names match; groups and channels stay. The
// view shows its own filter model; indexes in its signals are the filter
// model's.
//
// While a text is set, the groups that hold a match are open down to it and
// the first match is in view; the rest is closed. Rows added, renamed or
// removed, and a model built again, during the search keep that so. Clearing
// the text gives the tree back as the user had it before the search (open
// rows and scroll), also when the model was built again meanwhile.
//
// A keystroke opens the groups down to the first match at once and the rest
// a slice at a time from the event loop, so no keystroke holds the window
// for long on a large site.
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
    // A row the user opened (of the source model), with the way to it from the top, by which it is found again
    // once the model has been built anew.
    struct OpenRow
    {
        QPersistentModelIndex source;
        QStringList path;
    };
    // Rows of the filter model still to look through for matches: under parent, from row up to end (-1: to the
    // last); with top, the rows at the top of the tree, each opened as it is reached.
    struct Frame
    {
        QPersistentModelIndex parent;
        int row;
        int end;
        bool top;
        bool opened; // the rows above parent have been opened for a match of its
    };

    // Starts looking for the matches from the top, opening the top-level rows on the way; with scroll, the first
    // one is brought into view.
    void showMatches(bool scroll, const QElapsedTimer &turn);
    // Looks through the rows still to look at and opens the groups above their matches until the turn has taken
    // its time (and the first match is in view, when it is to be brought there); the rest is left to the next.
    void openSome(const QElapsedTimer &turn);
    void openAbove(const QModelIndex &index);
    void stopOpening();

    void trackUserTree(bool on);
    void userOpened(const QModelIndex &index);
    void userClosed(const QModelIndex &index);
    void forgetRemovedRows();
    void restoreTree();

    // Changes of the filter model while a text is set.
    void rowsShown(const QModelIndex &parent, int first, int last);
    void rowsHidden(const QModelIndex &parent, int first, int last);
    void modelRebuilt();
    // Moves the places reached under parent past count rows put in at first (taken out, count below 0).
    void shiftFrames(const QModelIndex &parent, int first, int count);

    QLineEdit *m_searchEdit;
    QToolButton *m_searchButton;
    CMyFilterProxyModel *m_filterModel;
    bool m_treeDoubleClick = true;
    bool m_searching = false;
    // Set while the text's own change goes through the filter: the rows it shows and hides are looked at afresh.
    bool m_changingFilter = false;

    // The tree as the user has it while no text is set, kept as the view opens and closes rows (expandAll() and
    // expandToDepth() tell no one of theirs): the open rows and, at the search's start, the scroll position.
    std::vector<OpenRow> m_userOpen;
    QMetaObject::Connection m_openedConnection;
    QMetaObject::Connection m_closedConnection;
    size_t m_userOpenChecked = 0;
    int m_scrollBefore = 0;

    std::vector<Frame> m_toOpen;
    bool m_scrollToFirst = false;
    QTimer *m_openTimer;
};

#endif

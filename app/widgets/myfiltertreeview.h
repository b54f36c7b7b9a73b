#ifndef MYFILTERTREEVIEW_H
#define MYFILTERTREEVIEW_H

#include <QModelIndex>
#include <QTreeView>

class CMyFilterProxyModel;
class QLineEdit;
class QToolButton;

// A device tree view with a search field in its header: typing narrows the
// tree to the devices whose names match; groups and channels stay. The
// view shows its own filter model; indexes in its signals are the filter
// model's.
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
    QLineEdit *m_searchEdit;
    QToolButton *m_searchButton;
    CMyFilterProxyModel *m_filterModel;
    bool m_treeDoubleClick = true;
};

#endif

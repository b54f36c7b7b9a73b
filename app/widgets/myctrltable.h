#ifndef MYCTRLTABLE_H
#define MYCTRLTABLE_H

#include <QFrame>
#include <QList>
#include <QMap>
#include <QStringList>

class CMyTableItem;
class CSplitter;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// A table of row widgets under a header whose column boundaries the user
// drags; every row follows the header (its first and last column 3 px
// narrower, for the row frames). Rows are kept by id.
class CMyCtrlTable : public QFrame
{
    Q_OBJECT

public:
    explicit CMyCtrlTable(QWidget *parent = nullptr);

    void setHeaderLabels(const QStringList &texts);
    // Takes the row; returns its id.
    int addItem(CMyTableItem *row);
    void setItemVisible(int id, bool visible);
    void setEditMode(bool on);
    // Removes every row; ids start again at 0.
    void clear();
    QMap<int, CMyTableItem *> items() const { return m_rows; }
    CMyTableItem *item(int id) const { return m_rows.value(id, nullptr); }
    QStringList mimeTypes() const;

    CSplitter *headerSplitter() const { return m_headerSplitter; }
    QList<QLabel *> headerLabels() const { return m_headerLabels; }

signals:
    void splitterMoved(QList<int> &sizes);

public slots:
    void moveSplitter(QList<int> &sizes);
    void moveSplitter(int pos, int index);
    // Virtual: a table that may refuse removals overrides it; rows reach it
    // through their released signal.
    virtual bool remove(int id, bool &removed);

protected:
    void showEvent(QShowEvent *event) override;

    QWidget *m_owner;

private:
    // Narrows the first and last size by 3 px when there are at least 2.
    static void NarrowEnds(QList<int> &sizes);
    void emitRowSizes();
    void takeOut(CMyTableItem *row);

    CSplitter *m_headerSplitter;
    QList<QLabel *> m_headerLabels;
    QScrollArea *m_rowsArea;
    QWidget *m_rowsWidget;
    QMap<int, CMyTableItem *> m_rows;
    QVBoxLayout *m_mainLayout;
    QVBoxLayout *m_rowsLayout;
    int m_nextId = 0;
};

#endif

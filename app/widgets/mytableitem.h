#ifndef MYTABLEITEM_H
#define MYTABLEITEM_H

#include <QFrame>
#include <QList>
#include <QStringList>

class CMyHeaderLabel;
class QLabel;
class QSplitter;
class QToolButton;
class QVBoxLayout;

// One row of a row table: a 20 px line of cells that follows the table's
// header, and a detail area (caption plus an information grid or the
// owner's widget) that a press on a cell opens and a press on the caption
// closes. Releasing its close button asks the table to take it away.
class CMyTableItem : public QFrame
{
    Q_OBJECT

public:
    explicit CMyTableItem(QWidget *parent = nullptr);
    // A row whose detail area shows content instead of the information grid.
    explicit CMyTableItem(QWidget *content, QWidget *parent);

    virtual void createInfo();

    void createCells(int count);
    void setTexts(const QStringList &texts);
    void setInfoTexts(const QStringList &texts);
    QStringList texts() const;
    void setEditMode(bool on);
    void setCloseButtonVisible(bool visible);

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    QString caption() const;
    QList<CMyHeaderLabel *> cells() const { return m_cells; }
    QSplitter *cellSplitter() const { return m_cellSplitter; }
    QWidget *detailArea() const { return m_detailArea; }
    QToolButton *closeButton() const { return m_closeButton; }
    QLabel *captionLabel() const { return m_caption; }
    // The column sizes last given by the table.
    QList<int> columnSizes() const { return m_columnSizes; }

signals:
    void released(int id, bool &taken);

public slots:
    void setSizes(QList<int> &sizes);
    void deleteSelf();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();

    QSplitter *m_cellSplitter = nullptr;
    QList<CMyHeaderLabel *> m_cells;
    QWidget *m_detailArea = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_infoCaptions[3] = {};
    QLabel *m_infoValues[3] = {};
    QWidget *m_content = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QToolButton *m_closeButton = nullptr;
    int m_id = -1;
    QList<int> m_columnSizes;
};

#endif

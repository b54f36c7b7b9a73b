#ifndef SPLITTER_H
#define SPLITTER_H

#include <QList>
#include <QSplitter>

// The column header splitter of the kit's row tables. Beside QSplitter's own
// signal for handle drags, it reports its section sizes whenever it is shown
// or resized.
class CSplitter : public QSplitter
{
    Q_OBJECT

public:
    explicit CSplitter(QWidget *parent = nullptr);

signals:
    void splitterMoved(QList<int> &sizes);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

#endif

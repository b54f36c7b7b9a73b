#ifndef MYHEADERLABEL_H
#define MYHEADERLABEL_H

#include <QFrame>
#include <QString>

// One cell of a row table row: a frame with its text, left aligned and
// vertically centred. Setting the text does not repaint the cell.
class CMyHeaderLabel : public QFrame
{
    Q_OBJECT

public:
    explicit CMyHeaderLabel(const QString &text = QString(), QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

#endif

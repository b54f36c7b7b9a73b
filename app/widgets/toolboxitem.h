#ifndef TOOLBOXITEM_H
#define TOOLBOXITEM_H

#include <QRgb>
#include <QToolButton>

// The title button of a CMyToolBox page, skinned from the section
// "ItemTitle_type<n>". It draws its own title; a left press only reports
// pressed(QWidget*), the box decides what opens.
class CToolBoxItem : public QToolButton
{
    Q_OBJECT
public:
    CToolBoxItem(const QString &title, QWidget *page, int styleNumber);

    void setPage(QWidget *page);
    QWidget *page() const { return m_page; }
    void setChecked(bool checked);
    int textStart() const { return m_textStart; }
    QString titleText() const { return m_title; }
    // Room for the title the button draws itself, in its bold (open) font, and at least a line high.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void pressed(QWidget *title);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_page = nullptr; // not owned
    int m_styleNumber = 0;
    int m_textStart = 10;
    QString m_title;
    bool m_hovered = false;
    QRgb m_normalColor = 0;
    QRgb m_checkedColor = 0;
};

#endif

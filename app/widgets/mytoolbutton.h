#ifndef MYTOOLBUTTON_H
#define MYTOOLBUTTON_H

#include <QRgb>
#include <QToolButton>

// A checkable text button that draws its own caption (in the selected
// colour while checked or hovered), turns bold when it is made checked and
// can show and hide a page with its check state. A left press only reports
// pressed(QWidget*): the button never goes down or toggles by the mouse.
class CMyToolButton : public QToolButton
{
    Q_OBJECT
public:
    CMyToolButton(const QString &caption, QWidget *page);
    // Forms pass their parent; the layout that takes the button parents it.
    explicit CMyToolButton(QWidget *unused = nullptr);

    void SetItemText(const QString &caption);
    QString ItemText() const { return m_caption; }
    QWidget *widget() const { return m_page; }

signals:
    void pressed(QWidget *button);

public slots:
    // Shows the page while checked, bold exactly when checked. Hides the
    // plain button's slot of the same name: lists and pages call this one.
    void setChecked(bool checked);
    void setWidget(QWidget *page);
    void setStyleSheetParam(int borderWidth, QRgb borderColor, QRgb textColor);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
    QWidget *m_page = nullptr; // not owned
    QRgb m_normalColor = 0;
    QRgb m_selectedColor = 0;
    bool m_hovered = false;
};

#endif

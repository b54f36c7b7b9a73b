#ifndef ELADTICTITLE_H
#define ELADTICTITLE_H

#include <QLabel>

// A section title: a text and an arrow pointing right while the section is
// closed and down while it is open, either painted as a small black
// triangle or shown as one of two skin pictures ("eladtic", "eladticck")
// behind the title. A left press on a clickable title toggles it.
class CEladticTitle : public QLabel
{
    Q_OBJECT
public:
    // Forms pass their parent; the layout that takes the title parents it.
    explicit CEladticTitle(QWidget *unused = nullptr);
    CEladticTitle(const QString &text, bool paintedArrow);

    // Switches to the painted arrow, shows the text in bold and fits the
    // title's width to it.
    void setTitleText(const QString &text);
    void setClickable(bool clickable) { m_clickable = clickable; }
    bool isChecked() const { return m_checked; }
    bool paintsArrow() const { return m_paintedArrow != 0; }

signals:
    void clicked();
    void checked(bool open);

public slots:
    void setChecked(bool open);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_checked = false;
    int m_paintedArrow = 1;
    bool m_clickable = true;
    QLabel m_textLabel;
};

#endif

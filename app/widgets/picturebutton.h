#ifndef PICTUREBUTTON_H
#define PICTUREBUTTON_H

#include <QStringList>
#include <QToolButton>

// The skinned button of every page: paints one of eight state pictures as
// its background (four plain states, and four checked ones for a button that
// was checkable when it was skinned) and colours its text with one of four
// font colours. Pages skin it with CAppContext::StyleButton, after making it
// checkable when they want the checked pictures.
class CPictureButton : public QToolButton
{
    Q_OBJECT
public:
    enum State {
        Normal = 0, Hover, Click, Disable,
        CheckNormal, CheckHover, CheckClick, CheckDisable
    };

    explicit CPictureButton(QWidget *parent = nullptr);

    // Picture paths by state: 4 for a plain button, 8 for a checkable one.
    void setPictures(const QStringList &pictures);
    // Style-sheet colour texts: normal, hover, press, disabled.
    void setFontColors(const QStringList &colors);
    // Shows a state picture; fewer than 4 pictures, or a state outside the
    // list, change nothing.
    void setState(int state);
    void setButtonEnabled(bool enabled);

public slots:
    void on_clicked(bool checked);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool shownChecked() const { return m_checkable && isChecked(); }

    QStringList m_pictures;
    QStringList m_fontColors;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_checkable = false; // checkable when the pictures were set
    bool m_hasFontColors = false;
};

#endif

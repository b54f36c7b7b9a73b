/*
 * Shows one picture from a list as the button's background, chosen by its enabled, checked,
 * hovered and pressed state. The event handlers update the hover and press flags and work out a
 * state number, and setState turns that number into a picture and text colour by using it as a
 * list index. The state itself is not stored, so each handler derives it afresh. Make the button
 * checkable before calling setPictures, which reads that setting once.
 */
#include "picturebutton.h"

#include <QPalette>
#include <QPixmap>

CPictureButton::CPictureButton(QWidget *parent)
    : QToolButton(parent)
{
}

void CPictureButton::setPictures(const QStringList &pictures)
{
    m_pictures = pictures;
    m_checkable = isCheckable();
    // Listening to toggled also covers checks made by the program. The unique connection keeps
    // repeated calls from running the slot several times per toggle.
    if (m_checkable)
        connect(this, &QToolButton::toggled, this, &CPictureButton::on_clicked, Qt::UniqueConnection);
    setState(shownChecked() ? CheckNormal : Normal);
}

void CPictureButton::setFontColors(const QStringList &colors)
{
    m_fontColors = colors;
    // Nothing is redrawn here; the colours show from the next setState on.
    m_hasFontColors = true;
}

void CPictureButton::setState(int state)
{
    // With fewer than four pictures nothing is applied, not even the text colour.
    if (m_pictures.size() < 4)
        return;
    // A list of exactly four pictures passes the test above, but states numbered 4 or higher then
    // keep the picture shown before.
    if (state >= Normal && state <= CheckDisable && state < m_pictures.size()) {
        if (m_hasFontColors) {
            // The checked states all take the press colour.
            const int colorIndex = state < CheckNormal ? state : int(Click);
            if (colorIndex < m_fontColors.size())
                setStyleSheet(QStringLiteral("QToolButton{ border:0px;}QToolButton{color:%1}")
                                  .arg(m_fontColors.at(colorIndex)));
        }
        const QPixmap picture(m_pictures.at(state));
        // A picture that cannot be loaded leaves the previous background in place.
        if (!picture.isNull()) {
            QPalette pal = palette();
            // The picture is stretched to the size of this moment, which is why resizeEvent has to
            // call setState again.
            pal.setBrush(backgroundRole(),
                         QBrush(picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            setPalette(pal);
            // Without this, Qt would not paint the palette's background brush for the button.
            setAutoFillBackground(true);
        }
    }
    update();
}

void CPictureButton::setButtonEnabled(bool enabled)
{
    // The look is taken from the argument, because isEnabled() still gives the old value until
    // setEnabled runs below.
    if (shownChecked())
        setState(enabled ? CheckNormal : CheckDisable);
    else
        setState(enabled ? Normal : Disable);
    setEnabled(enabled);
}

void CPictureButton::on_clicked(bool checked)
{
    // A disabled button keeps its disabled look when the program checks it.
    if (!isEnabled())
        setState(checked ? CheckDisable : Disable);
    else if (checked)
        setState(m_pressed ? CheckClick : m_hovered ? CheckHover : CheckNormal);
    else
        setState(m_pressed ? Click : m_hovered ? Hover : Normal);
}

void CPictureButton::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    QToolButton::mousePressEvent(event);
}

void CPictureButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before the base class runs: a toggle in there calls on_clicked, which would
    // otherwise still pick a pressed picture.
    m_pressed = false;
    if (isEnabled()) {
        if (shownChecked())
            setState(m_hovered ? CheckHover : CheckNormal);
        else
            setState(m_hovered ? Hover : Normal);
    }
    // May toggle the button, which shows the state after the toggle.
    QToolButton::mouseReleaseEvent(event);
}

void CPictureButton::enterEvent(QEvent *event)
{
    m_hovered = true;
    if (isEnabled())
        setState(shownChecked() ? CheckHover : Hover);
    QToolButton::enterEvent(event);
}

void CPictureButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    // A disabled button records the hover change but keeps its disabled picture.
    if (isEnabled()) {
        if (shownChecked())
            setState(m_pressed ? CheckClick : CheckNormal);
        else
            setState(m_pressed ? Click : Normal);
    }
    QToolButton::leaveEvent(event);
}

void CPictureButton::resizeEvent(QResizeEvent *event)
{
    // Disabled outranks pressed, and pressed outranks hovered, the same order as in on_clicked.
    if (shownChecked())
        setState(!isEnabled() ? CheckDisable : m_pressed ? CheckClick : m_hovered ? CheckHover : CheckNormal);
    else
        setState(!isEnabled() ? Disable : m_pressed ? Click : m_hovered ? Hover : Normal);
    QWidget::resizeEvent(event);
}

/*
 * Turns mouse, toggle, resize and enable changes into a state number, for which setState shows the
 * picture and font colour. The button must be made checkable before its pictures are loaded,
 * because setPictures samples that setting and later checks rely on the sample. Checked states
 * follow the plain ones in the same order, so adding 4 to a plain state gives its checked form.
 * The picture is shown through the palette or through a style sheet, depending on the mode given
 * to loadPictures.
 */
#include "videopicbutton.h"

#include <QDir>
#include <QPalette>
#include <QPixmap>
#include <QSettings>

#include "skinsettings.h"
#include "skintext.h"

CVideoPicButton::CVideoPicButton(QWidget* parent)
    : QToolButton(parent)
{
    m_buttonsDir = PaneGridResourceDir(QStringLiteral("buttons"));
    // Without a buttons folder, picture and INI names are resolved against the application folder.
    if (m_buttonsDir.isEmpty())
        m_buttonsDir = QDir(PaneGridAppDir()).absolutePath();
}

void CVideoPicButton::loadPictures(const QString& section, bool styleSheetMode, const QString& fileName)
{
    QSettings ini(m_buttonsDir + "/" + fileName, QSettings::IniFormat);
    static const char* const keys[] = {"/Normal", "/Hover", "/Click", "/Disable",
                                       "/CheckNormal", "/CheckHover", "/CheckClick", "/CheckDisable"};
    const int count = isCheckable() ? 8 : 4;
    QStringList list;
    // A missing key still adds an entry, the bare folder path, so the list keeps its length and
    // each state its index.
    for (int i = 0; i < count; ++i)
        list << m_buttonsDir + "/" + SkinValueText(ini.value(section + keys[i]));
    setPictures(list);

    const QString normal = SkinValueText(ini.value(section + "/FontNormal"));
    // FontNormal decides for all four colours: when it is empty, the other three are not read and
    // earlier colours stay.
    if (!normal.isEmpty()) {
        setFontColors({normal, SkinValueText(ini.value(section + "/FontHover")),
                       SkinValueText(ini.value(section + "/FontClick")),
                       SkinValueText(ini.value(section + "/FontDisable"))});
    }
    m_styleSheetMode = styleSheetMode;
}

void CVideoPicButton::setPictures(const QStringList& pictures)
{
    m_pictures = pictures;
    m_checkable = isCheckable();
    // Connected once only; otherwise every further load would add another on_clicked run per
    // toggle.
    if (m_checkable && !m_toggleConnected) {
        connect(this, &QToolButton::toggled, this, &CVideoPicButton::on_clicked);
        m_toggleConnected = true;
    }
    setState(checkedNow() ? StateCheckNormal : StateNormal);
}

void CVideoPicButton::setFontColors(const QStringList& colours)
{
    // Expected in the order normal, hover, click, disabled. They show from the next setState on.
    m_fontColours = colours;
    m_hasFontColours = true;
}

void CVideoPicButton::setState(int state)
{
    if (m_pictures.size() < 4 || state < 0 || state > 7)
        return;
    // A button that is not checkable holds only the four plain pictures.
    if (state >= m_pictures.size())
        return;
    // Recorded before the picture is loaded, so currentState() tells the state asked for even when
    // its file cannot be read.
    m_state = state;
    const QString picture = m_pictures.at(state);
    // Checked states share the plain colours: state 6 takes entry 6 % 4 = 2, the click colour. A
    // short list gives an empty text.
    const QString colour = m_fontColours.value(state % 4);
    if (!m_styleSheetMode) {
        if (m_hasFontColours)
            setStyleSheet("QToolButton{ color:" + colour + "}");
        const QPixmap pixmap(picture);
        // A picture that fails to load leaves the previous background in place.
        if (!pixmap.isNull()) {
            QPalette pal = palette();
            // Scaled to the size of this moment, which is why resizeEvent draws the state again.
            pal.setBrush(backgroundRole(),
                         QBrush(pixmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            setPalette(pal);
            setAutoFillBackground(true);
        }
    } else if (m_hasFontColours) {
        // Colour and picture go into one sheet because each setStyleSheet call replaces the one
        // before.
        setStyleSheet("QToolButton{ color:" + colour + ";background-image:url(" + picture + ")}");
    } else {
        setStyleSheet("QToolButton{background-image:url(" + picture + ")}");
    }
}

void CVideoPicButton::setButtonEnabled(bool enable)
{
    // Use this instead of plain setEnabled, which does not change the picture. Enabling shows the
    // normal picture until the next mouse event, even under the pointer.
    if (checkedNow())
        setState(enable ? StateCheckNormal : StateCheckDisable);
    else
        setState(enable ? StateNormal : StateDisable);
    setEnabled(enable);
}

void CVideoPicButton::on_clicked(bool checked)
{
    // Runs on every change of the checked state, including setChecked from code. In a mouse click
    // the toggle happens inside the base class's release handler, so this picture replaces the one
    // mouseReleaseEvent has just drawn.
    setState(checked ? StateCheckClick : StateClick);
}

void CVideoPicButton::resizeEvent(QResizeEvent* event)
{
    int state;
    if (!isEnabled())
        state = StateDisable;
    else if (m_pressed)
        state = StateClick;
    else if (m_hovered)
        state = StateHover;
    else
        state = StateNormal;
    // The state is worked out anew from the flags: a checked, hovered button gives 1 + 4 = 5.
    setState(checkedNow() ? state + 4 : state);
    QToolButton::resizeEvent(event);
}

void CVideoPicButton::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    setState(checkedNow() ? StateCheckClick : StateClick);
    QToolButton::mousePressEvent(event);
}

void CVideoPicButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    if (isEnabled()) {
        const int state = m_hovered ? StateHover : StateNormal;
        setState(checkedNow() ? state + 4 : state);
    }
    QToolButton::mouseReleaseEvent(event);
}

void CVideoPicButton::enterEvent(QEvent* event)
{
    // A disabled button ignores the pointer, so its disabled picture is not overwritten.
    if (isEnabled()) {
        m_hovered = true;
        setState(checkedNow() ? StateCheckHover : StateHover);
    }
    QToolButton::enterEvent(event);
}

void CVideoPicButton::leaveEvent(QEvent* event)
{
    if (isEnabled()) {
        m_hovered = false;
        // Leaving with the mouse button still held keeps the click picture; the release then draws
        // the normal one.
        const int state = m_pressed ? StateClick : StateNormal;
        setState(checkedNow() ? state + 4 : state);
    }
    QToolButton::leaveEvent(event);
}

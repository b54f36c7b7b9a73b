/*
 * Turns mouse presses and releases into command signals. The base class handles each event first,
 * then the button's look changes, and last the command is emitted if one was set. Toggle mode
 * stays silent on press and reports the resulting check state on release.
 */
#include "pushbutton.h"

#include "buttonlook.h"

CPushButton::CPushButton(QWidget *parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    connect(this, &CPushButton::sig_btnChecked, this, &CPushButton::setChecked);
}

CPushButton::CPushButton(const QString &, QWidget *parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void CPushButton::setCommand(int command)
{
    // The separate flag lets any number, 0 included, be a command; before this call no command is
    // reported.
    m_command = command;
    m_hasCommand = true;
}

void CPushButton::setToggle(bool toggle)
{
    m_toggle = toggle;
}

void CPushButton::emitChecked(bool checked)
{
    emit sig_btnChecked(checked);
}

void CPushButton::setChecked(bool checked)
{
    ButtonLook::SetCheckedWithPage(this, nullptr, checked);
}

void CPushButton::mousePressEvent(QMouseEvent *event)
{
    QToolButton::mousePressEvent(event);
    ButtonLook::SetBold(this, true);
    if (m_hasCommand && !m_toggle)
        emit sig_btnClick(m_command, 0);
}

void CPushButton::mouseReleaseEvent(QMouseEvent *event)
{
    QToolButton::mouseReleaseEvent(event); // toggles a checkable button
    ButtonLook::SetBold(this, false);
    if (!m_hasCommand)
        return;
    if (m_toggle)
        emit sig_btnClick(m_command, isChecked() ? 0 : 1);
    else
        emit sig_btnClick(m_command, 1);
}

void CPushButton::enterEvent(QEvent *)
{
    m_hovered = true;
}

void CPushButton::leaveEvent(QEvent *)
{
    m_hovered = false;
}

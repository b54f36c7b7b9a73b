/*
 * Sets a widget's font weight and a button's checked look; page may be null, but widget and button
 * are used without a check.
 */
#include "buttonlook.h"

#include <QAbstractButton>

namespace ButtonLook {

void SetBold(QWidget *widget, bool bold)
{
    QFont f = widget->font();
    f.setBold(bold);
    widget->setFont(f);
}

void SetCheckedWithPage(QAbstractButton *button, QWidget *page, bool checked)
{
    if (page)
        page->setVisible(checked);
    SetBold(button, checked);
    button->QAbstractButton::setChecked(checked);
}

} // namespace ButtonLook

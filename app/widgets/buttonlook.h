#ifndef BUTTONLOOK_H
#define BUTTONLOOK_H

class QAbstractButton;
class QWidget;

// Looks shared by the kit's text buttons.
namespace ButtonLook {

void SetBold(QWidget *widget, bool bold);

// The checked look of a title or entry button: its page shows while it is
// checked (when it has one), its font is bold exactly when checked, then the
// check state is set.
void SetCheckedWithPage(QAbstractButton *button, QWidget *page, bool checked);

} // namespace ButtonLook

#endif

#ifndef DIALOGFORM_H
#define DIALOGFORM_H

#include <QString>

class QToolButton;
class QWidget;

// Pieces shared by the forms of the message box and the about box.
namespace DialogForm {

// The 425 x 180 dialog with its own border sheet cleared (the title bar and
// body frame keep theirs) and the system's window title.
void SizeBox(QWidget *dialog);

// The content panel "widget" that goes into the title dialog's body layout.
QWidget *NewContentPanel(QWidget *dialog);

// A skinned OK/Cancel button (sys_bdbtn pictures), at least 81 x 31.
// withFocusLook also gives it the hover picture while it has the focus.
QToolButton *NewBoxButton(QWidget *parent, const QString &objectName, bool withFocusLook);
// The same pictures and size for a button made elsewhere (a picture button).
void StyleBoxButton(QToolButton *button, bool withFocusLook);

} // namespace DialogForm

#endif

#ifndef PASSWORDFORM_H
#define PASSWORDFORM_H

class QGridLayout;
class QLabel;
class QLineEdit;
class QRect;
class QToolButton;
class QWidget;

// Form pieces of the screen lock and the password change.
namespace PasswordForm {

// The field area "layoutWidget" at that place in the panel, with its grid
// "gridLayout" (spacing 6, no margins).
QGridLayout *NewFieldGrid(QWidget *panel, const QRect &geometry);
// A field label, 100 x 20 to 150 x 20.
QLabel *NewLabel(QWidget *parent, const char *objectName);
// A password field 151 pixels wide that takes any password (32 characters).
QLineEdit *NewPasswordField(QWidget *parent, const char *objectName);
// The button row "layoutWidget1": a spacer, then OK and Cancel.
void NewButtonRow(QWidget *panel, const QRect &geometry, QToolButton **ok, QToolButton **cancel);

} // namespace PasswordForm

#endif

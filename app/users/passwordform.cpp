/*
 * Creates the fields, labels and buttons of a password dialog with fixed names and sizes, and
 * leaves texts and signal connections to the caller. A caller makes the grid first, creates labels
 * and fields under the grid's parent widget, and places them in cells itself. Qt parents own
 * everything returned, so callers keep plain pointers.
 */
#include "passwordform.h"

#include "dialogform.h"
#include "userpassword.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QToolButton>

namespace PasswordForm {

QGridLayout *NewFieldGrid(QWidget *panel, const QRect &geometry)
{
    QWidget *fields = new QWidget(panel);
    fields->setObjectName(QStringLiteral("layoutWidget"));
    fields->setGeometry(geometry);
    // Constructing the layout on the widget installs it there, which is what lets callers reach
    // the field area through parentWidget().
    QGridLayout *grid = new QGridLayout(fields);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    return grid;
}

QLabel *NewLabel(QWidget *parent, const char *objectName)
{
    QLabel *label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    // In a 371-pixel grid, the 151-pixel field and spacing of 6 leave 214, more than the label's
    // 150 maximum.
    label->setMinimumSize(100, 20);
    label->setMaximumSize(150, 20);
    return label;
}

QLineEdit *NewPasswordField(QWidget *parent, const char *objectName)
{
    QLineEdit *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(objectName));
    field->setFixedWidth(151);
    // Every field, the lock's and the confirmation too: a shorter one could
    // never match a long password.
    field->setMaxLength(UserPassword::kMaxLength);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

// Both out pointers are written unconditionally, so neither may be null.
void NewButtonRow(QWidget *panel, const QRect &geometry, QToolButton **ok, QToolButton **cancel)
{
    QWidget *buttons = new QWidget(panel);
    buttons->setObjectName(QStringLiteral("layoutWidget1"));
    buttons->setGeometry(geometry);
    QHBoxLayout *row = new QHBoxLayout(buttons);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    // Takes up the spare width, pushing both buttons to the right.
    row->addItem(new QSpacerItem(58, 34, QSizePolicy::Expanding, QSizePolicy::Minimum));
    *ok = DialogForm::NewBoxButton(buttons, QStringLiteral("m_OKBtn"), false);
    *cancel = DialogForm::NewBoxButton(buttons, QStringLiteral("m_CancelBtn"), false);
    row->addWidget(*ok);
    row->addWidget(*cancel);
}

} // namespace PasswordForm

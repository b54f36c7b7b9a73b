/*
 * Sizes a small dialog and makes its content panel and skinned buttons. The new widgets belong to
 * the parent passed in, and NewBoxButton leaves the look to StyleBoxButton.
 */
#include "dialogform.h"

#include <QToolButton>
#include <QWidget>

namespace DialogForm {

void SizeBox(QWidget *dialog)
{
    dialog->resize(425, 180);
    // The minimum and maximum heights are equal, so the dialog can only be resized in width, from
    // 425 to 525.
    dialog->setMinimumSize(425, 180);
    dialog->setMaximumSize(525, 180);
    dialog->setStyleSheet(QString());
    dialog->setWindowTitle(QStringLiteral("CDigiChannel"));
}

QWidget *NewContentPanel(QWidget *dialog)
{
    QWidget *panel = new QWidget(dialog);
    panel->setObjectName(QStringLiteral("widget"));
    // The minimum wins over the smaller maximum: the panel keeps 450 x 180.
    panel->setMinimumSize(450, 180);
    panel->setMaximumSize(425, 180);
    return panel;
}

QToolButton *NewBoxButton(QWidget *parent, const QString &objectName, bool withFocusLook)
{
    QToolButton *button = new QToolButton(parent);
    button->setObjectName(objectName);
    StyleBoxButton(button, withFocusLook);
    return button;
}

void StyleBoxButton(QToolButton *button, bool withFocusLook)
{
    // Both sheets are built on the first call and reused. Their picture paths are relative to the
    // working directory, so the pictures are found only when the program runs from a folder beside
    // Resources.
    static const QString sheet = QStringLiteral(
        "QToolButton{\nborder: 0px;\nbackground-image:url(../Resources/buttons/sys_bdbtn_normal.png);\n}\n"
        "QToolButton:hover{\nbackground-image:url(../Resources/buttons/sys_bdbtn_hover.png);\n}\n"
        "QToolButton:pressed{\nbackground-image:url(../Resources/buttons/sys_bdbtn_press.png);\n}\n\n");
    static const QString focus = QStringLiteral(
        "QToolButton:focus {\nbackground-image:url(../Resources/buttons/sys_bdbtn_hover.png);\n}");
    button->setMinimumSize(81, 31);
    button->setStyleSheet(withFocusLook ? sheet + focus : sheet);
}

} // namespace DialogForm

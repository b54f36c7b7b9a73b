/*
 * Places four arrow buttons in a cross, with a vertical slider below them between two more
 * buttons, at fixed pixel positions inside a widget the caller supplies. setupUi fills the public
 * pointers, so it has to run before a caller connects their signals; nothing here reacts to a
 * click or a slider move.
 */
#include "contralpanel.h"

#include "mappictures.h"

#include <QCoreApplication>
#include <QIcon>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

namespace {

// The one name serves as object name and picture name: "up" also selects the icon :/images/up.png.
// Without a focus policy, a click on the button leaves the keyboard focus where it was.
QToolButton *PanelButton(QWidget *form, const char *name, int x, int y)
{
    auto *button = new QToolButton(form);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, y, 16, 16);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(QIcon(QStringLiteral(":/images/%1.png").arg(QLatin1String(name))));
    return button;
}

} // namespace

void ContralPanel::setupUi(QWidget *form)
{
    RegisterMapPictures();
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("ContralPanel"));
    form->resize(56, 218);
    form->setStyleSheet(QStringLiteral("QToolButton{border:1px solid rgb(102, 136, 204);border-radius:4px;}\n"
                                       "QToolButton:pressed{border-style:inset;}"));
    up = PanelButton(form, "up", 20, 0);
    down = PanelButton(form, "down", 20, 40);
    left = PanelButton(form, "left", 10, 20);
    right = PanelButton(form, "right", 30, 20);
    larger = PanelButton(form, "larger", 20, 59);

    slider = new QSlider(Qt::Vertical, form);
    slider->setObjectName(QStringLiteral("slider"));
    slider->setGeometry(18, 72, 21, 131);
    slider->setFocusPolicy(Qt::NoFocus);
    // The lowest value is 1, so the slider does not report 0; it starts near the middle, at 50.
    slider->setRange(1, 100);
    slider->setValue(50);
    slider->setStyleSheet(QStringLiteral("QSlider::groove\n{\n    width: 10px;\n"
                                         "    background-image:url(:/images/groove.png);\n\tmargin: 3px;\n}\n\n"
                                         "QSlider::handle\n{\n\tborder-image: url(:/images/block.png);\n"
                                         "    width: 20px;\n\theight:9px;\n    margin: 0px -3;\n}"));

    smaller = PanelButton(form, "smaller", 20, 200);
    retranslateUi(form);
}

void ContralPanel::retranslateUi(QWidget *form)
{
    form->setWindowTitle(QCoreApplication::translate("ContralPanel", "Form"));
}

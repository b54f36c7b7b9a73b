#include "typedtimeedit.h"

#include <QKeyEvent>
#include <QLineEdit>

CTypedTimeEdit::CTypedTimeEdit(QWidget *parent)
    : QTimeEdit(parent)
{
}

void CTypedTimeEdit::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    if (typed.size() == 1 && typed.at(0).isDigit() && !lineEdit()->hasSelectedText()) {
        const Section section = currentSection();
        // Every section of a time is two digits wide.
        if (section != NoSection && sectionText(section).size() >= 2)
            setSelectedSection(section);
    }
    QTimeEdit::keyPressEvent(event);
}

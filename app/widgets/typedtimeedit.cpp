/*
 * Selects a full section just before the base class handles a digit, so the base class replaces
 * its text.
 */
#include "typedtimeedit.h"

#include <QKeyEvent>
#include <QLineEdit>

CTypedTimeEdit::CTypedTimeEdit(QWidget *parent)
    : QTimeEdit(parent)
{
}

void CTypedTimeEdit::SelectFullSectionForDigit(QDateTimeEdit *edit, const QLineEdit *text, const QKeyEvent *event)
{
    const QString typed = event->text();
    if (typed.size() != 1 || !typed.at(0).isDigit() || text->hasSelectedText())
        return;
    const QDateTimeEdit::Section section = edit->currentSection();
    // A year is four digits wide, every other numeric section two.
    const int width = section == QDateTimeEdit::YearSection ? 4 : 2;
    // With "12" in the hour section, 2 >= 2 selects it; a lone "1" stays unselected and can take a
    // second digit.
    if (section != QDateTimeEdit::NoSection && edit->sectionText(section).size() >= width)
        edit->setSelectedSection(section);
}

void CTypedTimeEdit::keyPressEvent(QKeyEvent *event)
{
    SelectFullSectionForDigit(this, lineEdit(), event);
    QTimeEdit::keyPressEvent(event);
}

/*
 * Lets a typed digit replace a full section by selecting that section before QDateTimeEdit handles
 * the key.
 */
#include "typeddatetimeedit.h"

#include "typedtimeedit.h"

#include <QLineEdit>

CTypedDateTimeEdit::CTypedDateTimeEdit(QWidget *parent)
    : QDateTimeEdit(parent)
{
}

void CTypedDateTimeEdit::keyPressEvent(QKeyEvent *event)
{
    CTypedTimeEdit::SelectFullSectionForDigit(this, lineEdit(), event);
    QDateTimeEdit::keyPressEvent(event);
}

#ifndef TYPEDTIMEEDIT_H
#define TYPEDTIMEEDIT_H

#include <QTimeEdit>

// A time edit that takes typed digits wherever the cursor stands. A plain
// QTimeEdit refuses a digit typed into a full section unless that section's
// text is selected, and a click leaves the cursor without a selection, so a
// clicked box seemed to ignore the keyboard; here a digit typed into a full
// section replaces it, as after Tab.
class CTypedTimeEdit : public QTimeEdit
{
public:
    explicit CTypedTimeEdit(QWidget *parent = nullptr);
    // Selects the edit's current section when the key is a digit typed into a full section with no text
    // selected, so that the digit replaces the section (the typed date and time edit shares it).
    static void SelectFullSectionForDigit(QDateTimeEdit *edit, const QLineEdit *text, const QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif // TYPEDTIMEEDIT_H

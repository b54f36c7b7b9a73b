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

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif // TYPEDTIMEEDIT_H

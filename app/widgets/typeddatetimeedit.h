#ifndef TYPEDDATETIMEEDIT_H
#define TYPEDDATETIMEEDIT_H

#include <QDateTimeEdit>

// A date and time edit that takes typed digits wherever the cursor stands, as the typed time edit does: a digit
// typed into a full section replaces it, as after Tab.
class CTypedDateTimeEdit : public QDateTimeEdit
{
public:
    explicit CTypedDateTimeEdit(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif // TYPEDDATETIMEEDIT_H

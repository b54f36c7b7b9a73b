#ifndef GROUPADDDIALOG_H
#define GROUPADDDIALOG_H

#include "titledialog.h"

class CPictureButton;
class QLabel;
class QLineEdit;

// Asks for the name of a new group. Run modally without a parent; after
// exec() returns 1 the caller reads m_groupName, the text as typed.
class CGroupAddDialog : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CGroupAddDialog(QWidget *parent = nullptr);

    QString m_groupName;

public slots:
    void slot_btnOk();
    void slot_btnCancel();

private:
    QLabel *m_lbGroupName = nullptr;
    QLineEdit *m_edGroupName = nullptr;
    CPictureButton *m_btnOK = nullptr;
    CPictureButton *m_btnCancel = nullptr;
};

#endif

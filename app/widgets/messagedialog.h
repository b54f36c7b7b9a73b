#ifndef MESSAGEDIALOG_H
#define MESSAGEDIALOG_H

#include "titledialog.h"

class QLabel;

// A plain notice with one label and no buttons, which its owner closes
// (e.g. while waiting for another program to end). Escape closes it with 0.
class CMessageDialog : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CMessageDialog(QWidget *parent = nullptr);

    void setText(const QString &text);

private:
    QLabel *m_labelText;
};

#endif

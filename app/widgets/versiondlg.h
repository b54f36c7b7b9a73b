#ifndef VERSIONDLG_H
#define VERSIONDLG_H

#include "titledialog.h"

class QLabel;
class QToolButton;

// The about box: the version lines the main window collects, with one OK
// button. It keeps the dialog's standard keys: Escape closes it with 0, and
// Return presses nothing (OK is no default button).
class VersionDlg : public CTitleDialog
{
    Q_OBJECT
public:
    explicit VersionDlg(QWidget *parent = nullptr);
    ~VersionDlg() override;

    // 1 after OK, 0 after the close button or Escape.
    int ShowVersion(const QString &text);

public slots:
    void onOkClicked();

private:
    struct Form;
    Form *m_ui;
};

#endif

#ifndef PTZSETUPDIALOG_H
#define PTZSETUPDIALOG_H

#include "ptzrequest.h"

#include "widgets/titledialog.h"

class QAbstractButton;

// What the plain and the tabbed PTZ set-up dialog have in common: the requests for their pane (through the
// command path unless a poster is set), and the line-scan and pattern buttons, which post nothing themselves but
// hand their code to the PTZ panel through sig_btnClicked (the panel sends it as an action, request 261).
class CPtzSetupDialog : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CPtzSetupDialog(QWidget *parent = nullptr);

    // Where requests go: the command path unless a test sets its own.
    void SetPoster(CPtzRequest::Poster poster) { m_request.SetPoster(std::move(poster)); }

signals:
    void sig_btnClicked(int code, int value);

public slots:
    void slot_OnbtnSetLeft();
    void slot_OnBtnSetRight();
    void slot_OnBtnStartSet();
    void slot_OnBtnStopSet();

protected:
    void ConnectScanButtons(QAbstractButton *setLeft, QAbstractButton *setRight, QAbstractButton *startSet,
                            QAbstractButton *stopSet);

    CPtzRequest m_request;
};

#endif

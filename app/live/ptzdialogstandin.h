#ifndef PTZDIALOGSTANDIN_H
#define PTZDIALOGSTANDIN_H

#include "hub/mdlmessage.h"

#include <QDialog>
#include <QList>

// A bare PTZ set-up dialog: it takes the channel it works for and the panel's answers and keeps them, and shows
// nothing of its own. It stands where the full set-up dialogs go (see ptzpaneldialogs.h) and speaks their
// interface: SetChannel, OnPtzResult and sig_btnClicked for the line-scan and pattern buttons.
class CPtzDialogStandIn : public QDialog
{
    Q_OBJECT
public:
    explicit CPtzDialogStandIn(QWidget *parent = nullptr);

    // Returns 0.
    int SetChannel(int pane, int deviceId, int channel);
    int OnPtzResult(const MdlMessage &request, const MdlMessage &response);

    int Pane() const { return m_pane; }
    int DeviceId() const { return m_deviceId; }
    int Channel() const { return m_channel; }
    // The requests of the answers handed over, oldest first.
    QList<MdlMessage> Answered() const { return m_answered; }

signals:
    void sig_btnClicked(int code, int value);

private:
    int m_pane = -1;
    int m_deviceId = 0;
    int m_channel = 0;
    QList<MdlMessage> m_answered;
};

#endif

#ifndef ADDALARMSOURCEDLG_H
#define ADDALARMSOURCEDLG_H

#include "widgets/titledialog.h"

class CPictureButton;
class QComboBox;
class QLabel;

// Picks one video channel or alarm input of a device as a new alarm
// source. Run with exec(); after an accept the results are in m_devId,
// m_channel (counted from 0 within its kind) and m_channelType (0 video
// channel, 1 alarm input). A source the data store already holds is refused
// on the dialog's own message line, and the dialog stays open.
class CAddAlarmSourceDlg : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CAddAlarmSourceDlg(QWidget *parent = nullptr);

    int m_devId = 0;
    int m_channel = 0;
    int m_channelType = 0;

public slots:
    void slot_DeviceChanged(int index);
    void slot_onOk();

private:
    void ShowMessage(const QString &textKey);

    QFrame *m_form = nullptr;
    QLabel *m_lbDevice = nullptr;
    QComboBox *m_cmbDevice = nullptr;
    QLabel *m_lbChannel = nullptr;
    QComboBox *m_cmbChannel = nullptr;
    QLabel *m_lbMessages = nullptr;
    CPictureButton *m_btnOk = nullptr;
    CPictureButton *m_btnCancel = nullptr;
};

#endif

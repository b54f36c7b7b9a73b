#ifndef PTZFUNCTIONSETWIDGET_H
#define PTZFUNCTIONSETWIDGET_H

#include "ptzsetupdialog.h"

class CEladticTitle;
class CPictureButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

// The PTZ set-up dialog of devices of factory code 2: the channel's stored presets in a table with their names,
// speed and dwell time, tours built by picking stored presets from a combo, the preset and tour parts on two tabs
// whose heads are the section titles, and the line-scan and pattern buttons (sig_btnClicked). It works for the
// channel of one live pane, set by SetChannel; the panel hands it the answers 252-257 through OnPtzResult on the
// GUI thread.
class CPtzFunctionSetWidget : public CPtzSetupDialog
{
    Q_OBJECT
public:
    explicit CPtzFunctionSetWidget(QWidget *parent = nullptr);
    ~CPtzFunctionSetWidget() override;

    // Prepares the dialog for a pane; the caller shows it afterwards. Returns 0.
    int SetChannel(int pane, int deviceId, int channel);
    // An answer of the configuration module with the request it answers. Returns 0.
    int OnPtzResult(const MdlMessage &request, const MdlMessage &response);

public slots:
    void slot_OnBtnAddpoint();
    void slot_OnBtnDelpoint();
    void slot_OnBtnAddTracepoint();
    void slot_OnBtnDelTracepoint();
    void slot_OnBtnClearTrace();
    void slot_OnTraceValueChanged(int value);
    void slot_OnTablePointListSel(int row, int column);
    void slot_OnBtnPreset();
    void slot_OnBtnTour();

private:
    void BuildForm(QWidget *form);
    void FillPresetTable(int deviceId, int channel);
    void AddPresetRow(const PTZ_PRESET_INFO &preset);
    void RemovePresetRow(int presetNo);
    void FillTourTable(int tour);
    void AddTourRow(const PTZ_PRESET_INFO &preset);
    void RemoveTourRows(int presetNo);
    void ShowTab(bool tour);


    QFrame *frame = nullptr;
    QLabel *m_lbScanPattern = nullptr;
    QLabel *m_lbLineScan = nullptr;
    CPictureButton *m_btnSetLeft = nullptr;
    CPictureButton *m_btnSetRignt = nullptr;
    QLabel *m_lbPattern = nullptr;
    CPictureButton *m_btnStartSet = nullptr;
    CPictureButton *m_btnStopSet = nullptr;
    CEladticTitle *m_lbPreset = nullptr;
    QWidget *m_widgetPreset = nullptr;
    QLabel *m_lbPointNum = nullptr;
    QSpinBox *m_spinPoint = nullptr;
    QLabel *m_lbPointName = nullptr;
    QLineEdit *m_editName = nullptr;
    CPictureButton *m_btnAddPoint = nullptr;
    QLabel *m_lbSpeed = nullptr;
    QSpinBox *m_spinSpeed = nullptr;
    QLabel *m_lbTime = nullptr;
    QSpinBox *m_spinTime = nullptr;
    CPictureButton *m_btnDelPoint = nullptr;
    QTableWidget *m_tablePoint = nullptr;
    CEladticTitle *m_lbTour = nullptr;
    QWidget *m_widgetTrace = nullptr;
    QLabel *m_lbTraceNm = nullptr;
    QSpinBox *m_spinTrace = nullptr;
    QLabel *m_lbPointNum2 = nullptr;
    QComboBox *m_cmbPointNum = nullptr;
    CPictureButton *m_btnClear = nullptr;
    CPictureButton *m_btnAddPoint_2 = nullptr;
    CPictureButton *m_btnDelPoint_2 = nullptr;
    QTableWidget *m_tableTrace = nullptr;
};

#endif

#ifndef PTZFUNCSETWIDGETEX_H
#define PTZFUNCSETWIDGETEX_H

#include "ptzsetupdialog.h"

class CEladticTitle;
class CPictureButton;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

// The PTZ set-up dialog of every device but those of factory code 2: stores and deletes presets, adds and deletes
// the points of a tour (for factory codes 4 and 6, which keep tours), clears a tour, and asks the PTZ panel to set
// the line-scan limits and record a pattern (sig_btnClicked). It works for the channel of one live pane, set by
// SetChannel; the panel hands it the answers 252-257 through OnPtzResult on the GUI thread.
class CPtzFuncSetWidgetEx : public CPtzSetupDialog
{
    Q_OBJECT
public:
    explicit CPtzFuncSetWidgetEx(QWidget *parent = nullptr);
    ~CPtzFuncSetWidgetEx() override;

    // Prepares the dialog for a pane; the caller shows it afterwards. Returns 0.
    int SetChannel(int pane, int deviceId, int channel);
    // An answer of the configuration module with the request it answers. Returns 0.
    int OnPtzResult(const MdlMessage &request, const MdlMessage &response);

    int SelectedPoint() const { return m_selectedPoint; }

public slots:
    void slot_OnBtnAddpoint();
    void slot_OnBtnDelpoint();
    void slot_OnBtnAddTracepoint();
    void slot_OnBtnDelTracepoint();
    void slot_OnBtnClearTrace();
    void slot_OnListSelected(int row, int column);
    void slot_OnTraceValueChanged(int value);

private:
    void BuildForm(QWidget *form);
    void FillTourTable(int tour);
    void AddTourRow(const PTZ_PRESET_INFO &point);
    void RemoveTourRow(int presetNo, int pointIndex);
    static int DecimalOrDefault(const QString &text);

    int m_factory = -1;
    int m_selectedPoint = 0;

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
    CPictureButton *m_btnDelPoint = nullptr;
    CEladticTitle *m_lbTour = nullptr;
    QWidget *m_widgetTrace = nullptr;
    QLabel *m_lbTraceNm = nullptr;
    QSpinBox *m_spinTrace = nullptr;
    QLabel *m_lbPointNum2 = nullptr;
    QSpinBox *m_spinPoint2 = nullptr;
    QLabel *m_lbTime = nullptr;
    QLineEdit *m_editName_2 = nullptr;
    QLabel *m_lbSpeed = nullptr;
    QLineEdit *m_editSpeed = nullptr;
    QTableWidget *m_tableTrace = nullptr;
    CPictureButton *m_btnClear = nullptr;
    CPictureButton *m_btnAddPoint_2 = nullptr;
    CPictureButton *m_btnDelPoint_2 = nullptr;
};

#endif

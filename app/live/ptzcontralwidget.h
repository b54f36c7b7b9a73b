#ifndef PTZCONTRALWIDGET_H
#define PTZCONTRALWIDGET_H

#include "hub/mdlmessage.h"
#include "ptzpaneldialogs.h"

#include <QFrame>

#include <functional>

class CMySlider;
class CPTZButtons;
class CPushButton;
class QComboBox;
class QLabel;

// The "PTZ Control" section of the live view's side panel. It steers the camera of the active live pane: every
// press and release of its buttons goes to CDeviceHandle::PtzControl. It follows the active pane (enabling its
// switches by the device's factory code, showing the channel's stored run mode and naming the presets from the
// data store's cache), and owns the two set-up dialogs, whose line-scan and pattern buttons it relays.
// GUI thread only: the side panel calls OnActiveWndChanged and OnPtzResult there.
class PTZContralWidget : public QFrame
{
    Q_OBJECT
public:
    typedef std::function<void(const MdlMessage &record)> Poster;

    explicit PTZContralWidget(QWidget *parent = nullptr);
    ~PTZContralWidget() override;

    // Where the panel's own requests (the preset list, 252) go: the command path unless a test sets its own.
    static void SetPoster(Poster poster);

    void OnActiveWndChanged(int pane);
    // An answer 252-257 or 259-261 with the request it answers.
    void OnPtzResult(const MdlMessage &request, const MdlMessage &response);

    int GetSpeed() const;
    int GetPresetNo() const;
    int GetCruiseNo() const;

    PtzTabbedSetupDialog *TabbedSetupDialog() const { return m_functionSet; }
    PtzPlainSetupDialog *PlainSetupDialog() const { return m_funcSetEx; }

public slots:
    void slot_btnClicked(int command, int stop);
    void slot_btnConfig();
    void slot_SpeedValueChange(int value);
    void slot_PointValueChange(int index);
    void slot_CruiseValueChange(int);

private:
    void BuildUi();
    void RetranslateUi();
    void InitControls();
    void SetControlsEnabled(bool enable, int factory);
    void RefreshPresetNames(int pane, bool request);
    void ResetPresetTexts();
    // Shows a stored run mode on the scan, pattern, cruise and centre switches; other values change nothing.
    void ShowRunMode(int mode);
    CPushButton *MakeSwitch();
    CPushButton *MakeLensButton(const QString &section, bool maximumOnly = false);

    friend class TestPtzPanel;

    QLabel *m_lbHidden = nullptr;
    CPTZButtons *m_pad = nullptr;
    QLabel *m_lbZoom = nullptr;
    QLabel *m_lbIris = nullptr;
    QLabel *m_lbFocus = nullptr;
    CPushButton *m_btnZoomAdd = nullptr;
    CPushButton *m_btnZoomDel = nullptr;
    CPushButton *m_btnIrisAdd = nullptr;
    CPushButton *m_btnIrisDel = nullptr;
    CPushButton *m_btnFocusAdd = nullptr;
    CPushButton *m_btnFocusDel = nullptr;
    QLabel *m_lbSpeed = nullptr;
    CMySlider *m_slider = nullptr;
    QLabel *m_lbSpeedValue = nullptr;
    QLabel *m_lbPreset = nullptr;
    QComboBox *m_cbPreset = nullptr;
    CPushButton *m_btnGotoPreset = nullptr;
    QLabel *m_lbCruise = nullptr;
    QComboBox *m_cbCruise = nullptr;
    CPushButton *m_btnCruise = nullptr;
    CPushButton *m_btnConfig = nullptr;
    QLabel *m_lbScan = nullptr;
    CPushButton *m_btnScan = nullptr;
    QLabel *m_lbPattern = nullptr;
    CPushButton *m_btnPattern = nullptr;
    QLabel *m_lbLight = nullptr;
    CPushButton *m_btnLight = nullptr;
    QLabel *m_lbWiper = nullptr;
    CPushButton *m_btnWiper = nullptr;

    PtzTabbedSetupDialog *m_functionSet = nullptr;
    PtzPlainSetupDialog *m_funcSetEx = nullptr;
};

#endif

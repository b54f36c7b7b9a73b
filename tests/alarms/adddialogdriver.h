/*
 * Operates a modal add dialog from a test whose own call stack is blocked while the dialog is
 * open. A 5 ms timer keeps firing inside the dialog's event loop, finds the dialog among the
 * top-level widgets and hands it to the script, which can use Choose to fill it in and press OK.
 * The driver has to exist before the call that opens the dialog.
 */
#ifndef ADDDIALOGDRIVER_H
#define ADDDIALOGDRIVER_H

#include "alarms/addalarmsourcedlg.h"
#include "widgets/picturebutton.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include <functional>

// Runs a script on the add dialog once it is shown modally.
class CDialogDriver
{
public:
    explicit CDialogDriver(std::function<void(CAddAlarmSourceDlg *)> script)
        : m_script(std::move(script))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<CAddAlarmSourceDlg *>(w);
                if (dialog && dialog->isVisible() && !m_ran) {
                    // Set before the script starts, so a timer tick that arrives while the script
                    // itself runs an event loop cannot start it a second time.
                    m_ran = true;
                    m_script(dialog);
                }
            }
        });
        m_timer.start();
    }
    bool ran() const { return m_ran; }

private:
    QTimer m_timer;
    std::function<void(CAddAlarmSourceDlg *)> m_script;
    bool m_ran = false;
};

inline QComboBox *Combo(QWidget *dialog, const char *name)
{
    return dialog->findChild<QComboBox *>(QLatin1String(name));
}

// Chooses a device by id and a channel entry, then presses OK.
inline void Choose(CAddAlarmSourceDlg *dialog, int deviceId, int channelIndex)
{
    QComboBox *devices = Combo(dialog, "m_cmbDevice");
    // An id that is not listed makes findData return -1, which leaves the combo with no device
    // selected.
    devices->setCurrentIndex(devices->findData(deviceId));
    Combo(dialog, "m_cmbChannel")->setCurrentIndex(channelIndex);
    dialog->findChild<CPictureButton *>(QStringLiteral("m_btnOk"))->click();
}

#endif

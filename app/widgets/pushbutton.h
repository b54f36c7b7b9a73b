#ifndef PUSHBUTTON_H
#define PUSHBUTTON_H

#include <QToolButton>

// A button that reports a command number: start (action 0) on press and stop
// (action 1) on release, or, in toggle mode, start on the click that checks
// it and stop on the click that unchecks it. Used by the PTZ controls.
class CPushButton : public QToolButton
{
    Q_OBJECT
public:
    explicit CPushButton(QWidget *parent = nullptr);
    // Kept for callers that pass a text: the text is not used.
    CPushButton(const QString &text, QWidget *parent);

    void setCommand(int command);
    void setToggle(bool toggle);
    // Checks or unchecks the button (and informs any other receiver of
    // sig_btnChecked) without reporting the command.
    void emitChecked(bool checked);

signals:
    void sig_btnClick(int command, int action);
    void sig_btnChecked(bool checked);

public slots:
    void setChecked(bool checked);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
    bool m_hasCommand = false;
    int m_command = 0;
    bool m_toggle = false;
};

#endif

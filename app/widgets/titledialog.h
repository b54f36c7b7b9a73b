#ifndef TITLEDIALOG_H
#define TITLEDIALOG_H

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <QToolButton>

class QVBoxLayout;

// Base of the program's frameless dialogs: a 23-pixel title bar with a title
// and a close button above a body frame that takes the subclass's form, both
// skinned from OEMStyle.conf. A left press in the top 50 pixels drags the
// dialog. The close button only hides it, so a running exec() returns the
// current result (0 unless something set another).
class CTitleDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CTitleDialog(QWidget *parent = nullptr);
    ~CTitleDialog() override;

    void setTitle(const QString &title);
    void setCloseButtonVisible(bool visible);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

public slots:
    virtual void slot_Closewindow();

private:
    bool m_dragging = false;
    QPoint m_pressPos;       // the dialog's position at the last left press
    QPoint m_pressGlobalPos; // the mouse's global position then

    // Held by value and reparented by the layouts; declared in this order so
    // that they go in reverse (close button, label, bar) before the dialog.
    QFrame m_titleBar;
    QLabel m_titleLabel;
    QToolButton m_closeButton;
    QVBoxLayout *m_mainLayout = nullptr;

protected:
    QVBoxLayout *m_bodyLayout = nullptr; // subclasses add their form here
};

#endif

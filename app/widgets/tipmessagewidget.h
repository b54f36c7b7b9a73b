#ifndef TIPMESSAGEWIDGET_H
#define TIPMESSAGEWIDGET_H

#include "titledialog.h"

#include <QRect>
#include <QTimer>
#include <functional>

class QTextEdit;
class QUrl;

// A small notice that slides up into the bottom-right corner of the screen,
// stands there for a few seconds and closes (and deletes) itself, unless the
// mouse rests on it. It shows one text underlined in blue, usually the path
// of a file: selecting in it opens the file's folder.
class CTipMessageWidget : public CTitleDialog
{
    Q_OBJECT
public:
    // Opens a folder in the system's file browser; true when it was handed on.
    using FolderOpener = std::function<bool(const QUrl &)>;

    explicit CTipMessageWidget(QWidget *parent = nullptr);
    ~CTipMessageWidget() override;

    void setText(const QString &text);

    // Replaces the folder opener of every notice (a null opener restores the
    // desktop's own), so that hosts and tests can see what would be opened.
    static void SetFolderOpener(FolderOpener opener);

    // The 100 ms animation and life timer; a host that drives the ticks
    // itself stops it and calls slot_TimerOut().
    QTimer *lifeTimer() { return &m_timer; }

signals:
    void sig_TipMessageClose();

public slots:
    void slot_Closewindow() override;
    void slot_TimerOut();
    void slot_OpenUrl();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QTimer m_timer;
    int m_tick = 1;
    bool m_hovered = false;
    QRect m_screenArea; // the default screen's available geometry
    QRect m_ownGeometry;
    QTextEdit *m_textEdit = nullptr;
};

#endif

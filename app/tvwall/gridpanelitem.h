#ifndef GRIDPANELITEM_H
#define GRIDPANELITEM_H

#include "formresizer.h"

#include <QPoint>
#include <QRect>

#include <cstdint>

class CMyLabel;
class CTVWall;
class QFrame;
class QGridLayout;
class QToolButton;

// One monitor of the TV wall on the layout canvas: a title with the
// decoder's name, a one/four screen button, a close button and four screens.
// It is moved with the mouse and resized by its grips (the canvas keeps it
// on the grid and clear of the others), and takes a decoder dropped from
// the device tree.
class CGridPanelItem : public FormResizer
{
    Q_OBJECT
public:
    CGridPanelItem(QWidget *canvas, CTVWall *owner = nullptr);
    ~CGridPanelItem() override;

    // Shows the device's name (or address) and keeps its id; an id naming no
    // device shows the text of "TVWall.No Device" and keeps 0. The division stays.
    void setDecoder(uint32_t id);
    // 1 or 4 enables the division button (checked for 4); anything else
    // disables it and shows one screen. Emits nothing.
    void setScreenDivision(int division);
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }
    void setScreenText(const QString &text, int index);

    uint32_t decoderId() const { return m_decoderId; }
    int screenDivision() const { return m_division; }
    QString title() const;
    QToolButton *divisionButton() const { return m_divBtn; }
    QToolButton *closeButton() const { return m_closeBtn; }
    CMyLabel *screen(int index) const;

public slots:
    void itemSizeChanged(QRect, QRect);
    void changeScreenNum(bool four);
    void changeScreenNum(bool four, bool notify);
    void deleteSelfClicked();

signals:
    void needMoveTo(QWidget *, QRect &);
    void itemSizeChanged(QWidget *, QRect, QRect);
    void itemRemoved(CGridPanelItem *);
    void channelFocused(int, int);
    void decoderSeted(ulong, ulong, CGridPanelItem *);
    void screenNumChanged(ulong, int);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setupMonitorUi();
    void setTitle(const QString &text);

    CTVWall *m_owner;
    QFrame *m_titleBar = nullptr;
    CMyLabel *m_title = nullptr;
    QToolButton *m_divBtn = nullptr;
    QToolButton *m_closeBtn = nullptr;
    int m_division = 1;
    uint32_t m_decoderId = 0;
    QGridLayout *m_grid = nullptr;
    CMyLabel *m_screens[4] = {};
    QPoint m_pressPos;
    QPoint m_pressPoint;
    bool m_moving = false;
    bool m_editable = true;
};

#endif

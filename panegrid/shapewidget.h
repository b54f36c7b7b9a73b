// The draggable thumb of a time-line bar: a picture with its own shape, moved along a horizontal track.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include "panegrid_global.h"

class PANEGRID_EXPORT CShapeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CShapeWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The track: x of its start and end (where the thumb's centre may go) and the thumb's y.
    void setMoveRange(int left, int right, int y);
    bool isPressed() const { return m_pressed; }
    QString picturePath() const { return m_picturePath; }

signals:
    void sig_btnMove(int x, int y);
    void sig_btnRelease(int x, int y);

public slots:
    void slot_moveThumb(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    QString m_picturePath;
    QPoint m_pressOrigin;
    QPoint m_currentPos;
    QPoint m_pressGlobal;
    QPoint m_lastGlobal;
    int m_moveLeft = 0;
    int m_moveRight = 0;
    int m_moveY = 0;
    bool m_pressed = false;
};

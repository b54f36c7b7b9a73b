// The coloured strip of a time-line bar: one colour per second (or per cell), drawn as blocks of equal colour.
#pragma once

#include <QFrame>
#include <QRgb>
#include <vector>

#include "panegrid_global.h"

class PANEGRID_EXPORT CTimerLine : public QFrame
{
    Q_OBJECT
public:
    explicit CTimerLine(QWidget* parent = nullptr);

    // Number of cells; the colours are kept by the line.
    void setRange(int count);
    // Copies count colours from the table and repaints; a null table is ignored.
    void setColors(const QRgb* colours);

    int count() const { return int(m_colours.size()); }
    QRgb colorAt(int i) const { return m_colours.at(size_t(i)); }

    // Pixel span [left, right] of each block the line paints at a width: the blocks are drawn over
    // width - 2 pixels so that a last short block keeps a coloured pixel inside the line.
    struct Block {
        int left;
        int right;
        QRgb colour;
    };
    std::vector<Block> blocks(int width) const;

signals:
    void sig_mouseDbClick(int x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::vector<QRgb> m_colours;
};

#ifndef OPRATINGCELL_H
#define OPRATINGCELL_H

#include <QWidget>

class QTableWidget;
class QToolButton;

// The last cell of a result row: a Play link and, for recordings on a device, a Download link. Each reports the
// row number it was made for.
class COpratingCell : public QWidget
{
    Q_OBJECT
public:
    COpratingCell(int row, QTableWidget *parent, bool withDownload);
    // The width the two links need side by side, for the column that holds the cells.
    static int NeededWidth(const QFont &font);

    int Row() const { return m_row; }
    QToolButton *PlayLink() const { return m_play; }
    QToolButton *DownloadLink() const { return m_download; } // null without the link

signals:
    void play(int row);
    void download(int row);

public slots:
    void onPlay();
    void onDowload();

private:
    int m_row;
    QToolButton *m_play = nullptr;
    QToolButton *m_download = nullptr;
};

#endif

#ifndef DOWNLOADLISTITEM_H
#define DOWNLOADLISTITEM_H

#include "widgets/mylistitem.h"

class QLabel;
class QProgressBar;
class QToolButton;

// One row of the download list: camera, start and end time, progress text and bar, a stop button (checked while
// the download is stopped) and a delete button. Role 33 holds the task key, role 34 the task status; the stop
// button is usable only while the status is loading (1) or stopped (2). The list entry's close marker is neither
// drawn nor handled: the delete button takes its place.
class CDownloadListItem : public CMyListItem
{
    Q_OBJECT
public:
    enum { RoleKey = 33, RoleStatus = 34 };

    explicit CDownloadListItem(QWidget *parent = nullptr);
    ~CDownloadListItem() override;

    void SetCameraText(const QString &text);
    void SetStartText(const QString &text);
    void SetEndText(const QString &text);
    // Per mille of the file: "45.5%" for 455; the bar runs from 0 to 1000.
    void SetProgress(int permille);
    // "100%" also fills the bar.
    void SetStatusText(const QString &text);
    QString StatusText() const;
    int ProgressValue() const;
    // The skin key of the stop button's present icon ("stop" or "block").
    QString StopIconKey() const { return m_stopIconKey; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void setData(int role, const QVariant &value) override;

signals:
    void pause(bool on, CDownloadListItem *item);
    void start(bool on, CDownloadListItem *item);
    void remove(CDownloadListItem *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void on_m_btnStop_clicked(bool on);

private:
    void BuildForm();
    void SetStopIcon(const QString &key);

    QLabel *m_lbIcon = nullptr;
    QLabel *m_lbCamera = nullptr;
    QToolButton *m_btnStop = nullptr;
    QToolButton *m_btnDelete = nullptr;
    QLabel *m_lbSartTime = nullptr;
    QLabel *m_lbTo = nullptr;
    QLabel *m_lbEndTime = nullptr;
    QLabel *m_lbComplete = nullptr;
    QLabel *m_lbPercentage = nullptr;
    QProgressBar *m_ProgressBar = nullptr;
    QString m_stopIconKey;
};

#endif

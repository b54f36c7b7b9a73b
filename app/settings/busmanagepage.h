#ifndef BUSMANAGEPAGE_H
#define BUSMANAGEPAGE_H

#include <QWidget>

class QLabel;

// The business tab's hub page: the entry to the monitor-plan, backup,
// alarm-linkage and e-map editors. The main window shows it by emitting its
// sig_ShowbusPage, which reaches slot_showBusImage.
class CBusManagePage : public QWidget
{
    Q_OBJECT
public:
    explicit CBusManagePage(QWidget *parent = nullptr);

    // How often the page has been brought up.
    int ShownCount() const { return m_shown; }

public slots:
    void slot_showBusImage();

private:
    QLabel *m_title = nullptr;
    int m_shown = 0;
};

#endif

#ifndef TVWALLOPTION_H
#define TVWALLOPTION_H

#include "editmode.h"

#include <QWidget>

class CMyDeviceListModeModel;
class QToolButton;
class QTreeView;

// The left pane of the TV-wall section: the two mode buttons and a device tree that offers decoders while the
// layout is edited and cameras with their channels while tours are edited.
class CTVWallOption : public QWidget
{
    Q_OBJECT
public:
    explicit CTVWallOption(QWidget *parent = nullptr);
    ~CTVWallOption() override;

    QTreeView *deviceTree() const { return m_deviceTree; }
    CMyDeviceListModeModel *decoderModel() const { return m_decoderModel; }
    CMyDeviceListModeModel *cameraModel() const { return m_cameraModel; }

public slots:
    void on_m_TVWallEditModeBtn_clicked();
    void on_m_MonitorPlanModeBtn_clicked();

signals:
    void editModeChanged(EDITMODE mode);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();

    QToolButton *m_TVWallEditModeBtn = nullptr;
    QToolButton *m_MonitorPlanModeBtn = nullptr;
    QTreeView *m_deviceTree = nullptr;
    CMyDeviceListModeModel *m_decoderModel = nullptr;
    CMyDeviceListModeModel *m_cameraModel = nullptr;
};

#endif

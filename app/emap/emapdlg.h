#ifndef EMAPDLG_H
#define EMAPDLG_H

#include <QDialog>
#include <QIcon>
#include <QRect>
#include <QVector>

#include <memory>

class CMapView;
class CPictureButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TiXmlDocument;
class TiXmlElement;

// The operator's e-map window: a tree of the maps and their hot spots, and
// the chosen map in a read-only map view whose hot spots blink while their
// alarm lasts. It only reads map.info and loads it again after the editor
// saved it. GUI thread, except EmitEmapAlarm and ClearDeviceAlarm.
class CEMapDlg : public QDialog
{
    Q_OBJECT

public:
    enum Role { RoleKind = Qt::UserRole + 1, RoleId, RolePosX, RolePosY };

    explicit CEMapDlg(QWidget *parent = nullptr);
    ~CEMapDlg() override;

    // Any thread: the values reach the view on the GUI thread.
    void EmitEmapAlarm(ulong device, int channel, int channelType, int state);
    void ClearDeviceAlarm(ulong device, int unused = 0);

    // For owners and tests.
    CMapView *mapView() const { return m_view; }
    QTreeWidget *tree() const { return m_tree; }
    TiXmlDocument *document() const { return m_doc; }

signals:
    void sig_emapAlarm(ulong device, int channel, int channelType, int state);

public slots:
    void onEmapAlarm(ulong device, int channel, int channelType, int state);
    void onUpdateMap();
    void slot_DelDevice(long device, long unused);
    void slot_DelGroupOrg(long group);
    void onTreeItemClicked(QTreeWidgetItem *item);
    void mapItemClicked(void *item);
    void on_Minibtn_clicked();
    void on_maxBtn_clicked(bool checked);
    void on_closeBtn_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildForm();
    void ApplySkin();
    void LoadMapFile();
    void RebuildTree();
    void AddSceneItem(TiXmlElement *scene);
    bool RemoveDeviceItems(QTreeWidgetItem *item, long device);

    CMapView *m_view = nullptr;
    QVector<int> m_placed;
    TiXmlDocument *m_doc = nullptr;
    TiXmlElement *m_mapInfo = nullptr;
    QIcon m_mapIcon;
    QIcon m_cameraIcon;
    QRect m_normalGeometry;

    QTreeWidget *m_tree = nullptr;
    QVBoxLayout *m_mapLayout = nullptr;
    QWidget *m_topWidget = nullptr;
    QWidget *m_logo = nullptr;
    QWidget *m_sysButton = nullptr;
};

#endif

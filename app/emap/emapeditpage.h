#ifndef EMAPEDITPAGE_H
#define EMAPEDITPAGE_H

#include <QWidget>

#include <memory>

class CListWidgetWithDrag;
class CMapFile;
class CMapView;
class CMyDeviceListModeModel;
class CMyFilterTreeView;
class CMyListWidgetItem;
class QLineEdit;
class QListWidgetItem;
class TiXmlDocument;
class TiXmlElement;

// The page on which the user builds e-maps: the editable map view, the
// device tree whose channels and alarm inputs are dragged onto the map, and
// the strip of the user's pictures (added, opened as maps, dragged onto a
// map as links). Save writes map.info and tells the viewer to reload it;
// Clear empties the shown map; Recover throws unsaved edits away.
class CEMapEditPage : public QWidget
{
    Q_OBJECT

public:
    explicit CEMapEditPage(QWidget *parent = nullptr);
    ~CEMapEditPage() override;

    // For owners and tests.
    CMapView *mapView() const { return m_view; }
    TiXmlDocument *document() const { return m_doc; }
    bool changed() const { return m_changed; }
    int nextId() const { return m_nextId; }
    CListWidgetWithDrag *pictureList() const { return m_list; }
    CMyFilterTreeView *deviceTree() const { return m_deviceTree; }
    CMyDeviceListModeModel *deviceModel() const { return m_deviceModel; }
    QLineEdit *mapNameEdit() const { return m_mapName; }

signals:
    void sig_updateMap();

public slots:
    // Asks to save unsaved edits when the user leaves the page: OK saves,
    // Cancel throws them away.
    void onShowWaringMesaage();

private slots:
    void on_newMapSource_clicked();
    void on_saveBtn_clicked();
    void on_clearBtn_clicked();
    void on_backBtn_clicked();
    void on_mapSourceList_itemActivated(QListWidgetItem *item);
    void mapItemClicked(void *item);
    void switchMapScene(TiXmlElement *image);
    void listItemRclicked(CMyListWidgetItem *item);
    void removeMapSource();
    void onMapChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void BuildForm();
    void ApplySkin();
    void LoadMapFile();
    void FillPictureList();
    void AddPictureEntry(TiXmlElement *image, const QPixmap &picture);
    void ShowMapName(TiXmlElement *image, const char *emptyKey);
    bool Save();
    void Recover(bool onlyWithMap);

    QWidget *m_mapArea = nullptr;
    class QVBoxLayout *m_mapLayout = nullptr;
    QLineEdit *m_mapName = nullptr;
    CMyFilterTreeView *m_deviceTree = nullptr;
    CMyDeviceListModeModel *m_deviceModel = nullptr;
    CListWidgetWithDrag *m_list = nullptr;

    CMapView *m_view = nullptr;
    TiXmlDocument *m_doc = nullptr;
    std::unique_ptr<CMapFile> m_file;
    TiXmlElement *m_imgInfo = nullptr;
    TiXmlElement *m_globalId = nullptr;
    TiXmlElement *m_mapInfo = nullptr;
    bool m_ctrlDown = false;
    int m_nextId = 10000;
    bool m_changed = false;
};

#endif

#ifndef TVWALL_H
#define TVWALL_H

#include <QMap>
#include <QScrollArea>

#include <cstdint>

class CGridPanel;
class CGridPanelItem;
class FormResizer;
class TiXmlDocument;

// The TV-wall view: the layout canvas in a resizable frame inside a scroll
// area. It keeps which decoder sits on which monitor (each decoder on one
// monitor at most), copies that set to the data store, and reads and
// writes the layout file TVWall.xml.
class CTVWall : public QScrollArea
{
    Q_OBJECT
public:
    explicit CTVWall(QWidget *parent = nullptr);
    ~CTVWall() override;

    // 0 when the whole layout was read, -1 without TVWALL, -401 when a
    // required attribute is missing (what was read before stays).
    int parseLayout(const TiXmlDocument &doc);
    // Always 0.
    int buildLayout(TiXmlDocument *doc) const;

    CGridPanel *canvas() const { return m_canvas; }
    FormResizer *canvasFrame() const { return m_frame; }
    const QMap<uint32_t, CGridPanelItem *> &decoderMap() const { return m_decoders; }
    // Where the last save moved a layout file that did not read whole, once;
    // the next call returns empty.
    QString takeSetAsidePath();

public slots:
    // The parse result, -102 when the file could not be read, 1 for a null path.
    int loadFromXML(QString path);
    // Whether the file was written. A file the last load could not read
    // whole is first moved aside, once, and the user told.
    [[nodiscard]] bool savetoXML(QString path);
    void changeEditMode(bool edit);
    void setShowMessage(QString text, int decoderId, int screen);
    void onDecoderSeted(ulong newId, ulong previousId, CGridPanelItem *item);
    void changeScreenNum(ulong decoderId, int division);
    void changeScreenNum(ulong decoderId);
    void saveDecoderSetting();
    // Erases the entries that point to the monitor (and only those).
    void forgetMonitor(QObject *item);

signals:
    void channelFocused(int, int);
    void screenNumChanged(ulong, int);

protected:
    void showEvent(QShowEvent *event) override;

private:
    CGridPanel *m_canvas;
    FormResizer *m_frame;
    QMap<uint32_t, CGridPanelItem *> m_decoders;
    // The layout file as the last load found it.
    QString m_unreadPath;
    QString m_setAside;
};

#endif

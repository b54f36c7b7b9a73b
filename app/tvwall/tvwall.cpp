/*
 * Keeps the wall's monitors, the map from decoder id to monitor, and the layout file in step.
 * Loading parses the file into canvas monitors and then copies the decoder ids to the data store;
 * saving copies the ids again and writes the canvas regions out. onDecoderSeted and forgetMonitor
 * keep the map true while monitors change hands or go away. A path whose file did not load whole
 * is remembered, so that a later save to it first moves the old file aside.
 */
#include "tvwall.h"

#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/xmlfilesave.h"
#include "data/xmlstore.h"
#include "gridpanel.h"
#include "gridpanelitem.h"
#include "sizehandlerect.h"
#include "tipsdlg.h"

#include <tinyxml.h>

#include <QHash>
#include <QSet>

#include <vector>

CTVWall::CTVWall(QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("CTVWall"));
    m_frame = new FormResizer;
    m_canvas = new CGridPanel(this, this);
    m_frame->setFormWindow(m_canvas);
    setWidget(m_frame);
    m_frame->resize(800, 600);
    connect(m_canvas, &CGridPanel::channelFocused, this, &CTVWall::channelFocused);
}

CTVWall::~CTVWall()
{
    // The monitors go while the map still exists; each takes its entries with it.
    m_decoders.clear();
    delete m_frame;
}

void CTVWall::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
}

int CTVWall::loadFromXML(QString path)
{
    if (path.isNull())
        return 1;
    const std::string file = path.toUtf8().toStdString();
    TiXmlDocument doc;
    // Stays -102 when the document cannot be loaded; otherwise parseLayout's result replaces it.
    int result = -102;
    if (LoadXmlDocument(&doc, file)) {
        result = parseLayout(doc);
        // Runs after a partial parse too, so the data store gets the decoders of the monitors that
        // were read.
        saveDecoderSetting();
    }
    // A file that is there but did not read whole is never saved over.
    m_unreadPath = result != 0 && StoredFileExists(file) ? path : QString();
    return result;
}

bool CTVWall::savetoXML(QString path)
{
    if (path.isNull())
        return false;
    saveDecoderSetting();
    TiXmlDocument doc;
    if (buildLayout(&doc) < 0)
        return false;
    const std::string file = path.toUtf8().toStdString();
    // Applies just to the path that failed to load; a save to another path leaves the remembered
    // one pending.
    if (!m_unreadPath.isEmpty() && m_unreadPath == path && StoredFileExists(file)) {
        const std::string aside = SetStoredFileAside(file);
        // Gives up before writing, so the file that could not be read stays where it is.
        if (aside.empty())
            return false;
        // SetStoredFileAside has told the user.
        m_setAside = QString::fromUtf8(aside.c_str());
        // From here on the path counts as readable, so the next save replaces the file without
        // moving it aside again.
        m_unreadPath.clear();
    }
    return SaveXmlDocumentAtomic(doc, file);
}

QString CTVWall::takeSetAsidePath()
{
    QString aside;
    aside.swap(m_setAside);
    return aside;
}

int CTVWall::buildLayout(TiXmlDocument *doc) const
{
    XmlStore::AddDeclaration(doc);
    auto *wall = new TiXmlElement("TVWALL");
    XmlStore::SetSigned(wall, "WIDTH", m_frame->width());
    XmlStore::SetSigned(wall, "HEIGHT", m_frame->height());
    int index = 0;
    const QMap<CGridPanelItem *, QRegion> &regions = m_canvas->itemRegions();
    // The map is ordered by item pointer, so INDEX is a running number that need not match the
    // order in which monitors were made. parseLayout does not read it.
    for (auto it = regions.cbegin(); it != regions.cend(); ++it, ++index) {
        const QRect r = it.value().boundingRect();
        auto *monitor = new TiXmlElement("MONITOR");
        XmlStore::SetSigned(monitor, "INDEX", index);
        XmlStore::SetSigned(monitor, "LEFT", r.left());
        XmlStore::SetSigned(monitor, "TOP", r.top());
        XmlStore::SetSigned(monitor, "WIDTH", r.width());
        XmlStore::SetSigned(monitor, "HEIGHT", r.height());
        XmlStore::SetSigned(monitor, "SCRN", it.key()->screenDivision());
        XmlStore::SetUnsigned(monitor, "DEVID", it.key()->decoderId());
        wall->LinkEndChild(monitor);
    }
    doc->LinkEndChild(wall);
    return 0;
}

int CTVWall::parseLayout(const TiXmlDocument &doc)
{
    const TiXmlElement *wall = doc.FirstChildElement("TVWALL");
    if (!wall)
        return -1;
    int32_t width = 0;
    int32_t height = 0;
    if (!XmlStore::ReadInt(wall, "WIDTH", &width) || !XmlStore::ReadInt(wall, "HEIGHT", &height))
        return -401;
    m_frame->resize(width, height);
    m_decoders.clear();

    int result = 0;
    QSet<uint32_t> named; // every DEVID read
    for (const TiXmlElement *el = wall->FirstChildElement("MONITOR"); el; el = el->NextSiblingElement()) {
        int32_t left = 0, top = 0, w = 0, h = 0, devId = 0;
        if (!XmlStore::ReadInt(el, "LEFT", &left) || !XmlStore::ReadInt(el, "TOP", &top)
            || !XmlStore::ReadInt(el, "WIDTH", &w) || !XmlStore::ReadInt(el, "HEIGHT", &h)
            || !XmlStore::ReadInt(el, "DEVID", &devId)) {
            result = -401;
            // Ends the reading at the first incomplete monitor; those before it stay, and the
            // division pass below still runs for them.
            break;
        }
        // createItem is given no rectangle, so the rubber band carries the monitor's place to it.
        m_canvas->setRubberBand(QRect(left, top, w, h));
        CGridPanelItem *item = m_canvas->createItem(false);
        if (!item)
            continue; // overlaps one read before it: skipped
        item->setDecoder(uint32_t(devId));
        // Entered under the id it holds: 0 when DEVID names no device.
        m_decoders.insert(item->decoderId(), item);
        named.insert(uint32_t(devId));
    }
    // Each monitor whose decoder the file names takes that decoder's division, in one pass over the monitors
    // (a pass per monitor read would make loading a large wall quadratic).
    QHash<uint32_t, int> divisions;
    for (CGridPanelItem *item : m_canvas->itemRegions().keys()) {
        const uint32_t id = item->decoderId();
        // With DEVID 7 as the sole id read and no such device, the monitor holds 0, which is not
        // in the set, and its division is left alone.
        if (!named.contains(id))
            continue;
        auto division = divisions.find(id);
        if (division == divisions.end())
            division = divisions.insert(id, CDataManager::GetInstance()->GetDecoderDivision(int(id)));
        item->setScreenDivision(division.value());
    }
    // Takes away the band left over from the last monitor read.
    m_canvas->setRubberBand(QRect());
    return result;
}

void CTVWall::changeEditMode(bool edit)
{
    m_canvas->setEditMode(edit);
    m_frame->setState(edit ? SizeHandleRect::GripActive : SizeHandleRect::GripHidden);
}

void CTVWall::setShowMessage(QString text, int decoderId, int screen)
{
    m_canvas->setShowMessage(text, decoderId, screen);
}

// Moves a decoder to a monitor and frees its former one. If decoder 5 goes from monitor A to
// monitor B, which held 3, the entry for 5 is erased, A is set to 0, the entry for 3 is erased,
// and 5 is entered for B.
void CTVWall::onDecoderSeted(ulong newId, ulong previousId, CGridPanelItem *item)
{
    const uint32_t id = uint32_t(newId);
    auto held = m_decoders.find(id);
    if (held != m_decoders.end()) {
        CGridPanelItem *old = held.value();
        // Erased before setDecoder(0), so the map no longer names the old monitor while that
        // monitor changes.
        m_decoders.erase(held);
        if (old)
            old->setDecoder(0);
    }
    auto previous = m_decoders.find(uint32_t(previousId));
    // The entry is dropped just if it still points to this monitor; another one may have taken the
    // previous id.
    if (previous != m_decoders.end() && previous.value() == item)
        m_decoders.erase(previous);
    m_decoders.insert(id, item);
}

void CTVWall::changeScreenNum(ulong decoderId, int division)
{
    // A division of 0 asks for the one the data store holds for this decoder.
    if (division == 0)
        division = CDataManager::GetInstance()->GetDecoderDivision(int(uint32_t(decoderId)));
    m_canvas->changeScreenNum(decoderId, division);
}

void CTVWall::changeScreenNum(ulong decoderId)
{
    changeScreenNum(decoderId, 0);
}

void CTVWall::saveDecoderSetting()
{
    std::vector<int> ids;
    for (auto it = m_decoders.cbegin(); it != m_decoders.cend(); ++it) {
        // Id 0 marks a monitor without a decoder, so it is kept out of the stored set.
        if (it.key() != 0)
            ids.push_back(int(it.key()));
    }
    CDataManager::GetInstance()->SetDecoders(ids);
}

void CTVWall::forgetMonitor(QObject *item)
{
    // The map is keyed by decoder, so finding a monitor means walking all entries. Pointers are
    // just compared, and erase returns the next entry to go on from.
    for (auto it = m_decoders.begin(); it != m_decoders.end();) {
        if (static_cast<QObject *>(it.value()) == item)
            it = m_decoders.erase(it);
        else
            ++it;
    }
}

/*
 * Finds the user's map folder, keeps the map document's three sections in place, and loads and
 * saves that document. Load either accepts a parsed map or puts a skeleton in the document, and
 * records which case it met. Save relies on that recorded state to decide whether the file on disk
 * must be moved aside before it is replaced, so one CMapFile has to serve both the load and the
 * saves that follow.
 */
#include "mapfile.h"

#include "data/datamanager.h"
#include "data/xmlfilesave.h"
#include "data/xmlstore.h"
#include "core/replacedowner.h"

#include <QDir>
#include <QFileInfo>

#include <tinyxml.h>

#include <sys/stat.h>

namespace {

bool PathExists(const QByteArray &path)
{
    // lstat does not follow links, so a symbolic link whose target is gone still counts as present
    // and is treated as unreadable, not missing.
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The root's own name plays no part, its content does: a root that holds
// none of the map's sections but something else is another file.
bool IsMapDocument(const TiXmlDocument &doc)
{
    const TiXmlElement *root = doc.RootElement();
    return root && !XmlStore::HoldsForeignContent(root, {"GlobalID", "IMGINFO", "MAPINFO"});
}

} // namespace

QString MapFilePath(const QString &userFolder)
{
    return userFolder + QStringLiteral("/maps/map.info");
}

QString MapFolder()
{
    return CDataManager::GetInstance()->GetUserFolder() + QStringLiteral("/maps");
}

QString MapFilePath()
{
    return MapFilePath(CDataManager::GetInstance()->GetUserFolder());
}

QString MapPictureFileName(const QString &image)
{
    // For "C:\pics/a.png" the later separator is at 7, leaving "a.png"; with no separator cut is
    // -1 and the whole string is kept.
    const int cut = qMax(image.lastIndexOf(QLatin1Char('/')), image.lastIndexOf(QLatin1Char('\\')));
    const QString name = image.mid(cut + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

QString MapPicturePath(const QString &image)
{
    const QString name = MapPictureFileName(image);
    return name.isEmpty() ? QString() : MapFolder() + QLatin1Char('/') + name;
}

void BuildMapSkeleton(TiXmlDocument *doc)
{
    // Clear deletes every node the document held, so element pointers taken from it earlier must
    // not be used after this call.
    doc->Clear();
    auto *root = new TiXmlElement("EMAPDATA");
    auto *global = new TiXmlElement("GlobalID");
    global->SetAttribute("id", 10000);
    // LinkEndChild hands the node itself to its parent, which deletes it later; that is why these
    // are made with new.
    root->LinkEndChild(global);
    root->LinkEndChild(new TiXmlElement("IMGINFO"));
    root->LinkEndChild(new TiXmlElement("MAPINFO"));
    doc->LinkEndChild(root);
}

MapSections FindMapSections(TiXmlDocument *doc)
{
    MapSections s;
    TiXmlElement *root = doc ? doc->RootElement() : nullptr;
    if (root) {
        s.globalId = root->FirstChildElement("GlobalID");
        s.images = root->FirstChildElement("IMGINFO");
        s.maps = root->FirstChildElement("MAPINFO");
    }
    return s;
}

MapSections EnsureMapSections(TiXmlDocument *doc)
{
    if (!doc)
        return MapSections();
    if (!doc->RootElement())
        BuildMapSkeleton(doc);
    TiXmlElement *root = doc->RootElement();
    MapSections s = FindMapSections(doc);
    if (!s.globalId) {
        // The Insert calls store a copy, so a local element is enough, and the pointer to keep is
        // the one they return.
        TiXmlElement global("GlobalID");
        TiXmlNode *first = root->FirstChild();
        TiXmlNode *added = first ? root->InsertBeforeChild(first, global) : root->InsertEndChild(global);
        s.globalId = added ? added->ToElement() : nullptr;
    }
    if (!s.images && s.globalId) {
        TiXmlNode *added = root->InsertAfterChild(s.globalId, TiXmlElement("IMGINFO"));
        s.images = added ? added->ToElement() : nullptr;
    }
    if (!s.maps && s.images) {
        TiXmlNode *added = root->InsertAfterChild(s.images, TiXmlElement("MAPINFO"));
        s.maps = added ? added->ToElement() : nullptr;
    }
    int id = 0;
    // Without a readable id the counter is rebuilt from the pictures: ids 10004 and 10011 give
    // 10011, while no pictures, or only lower ids, give 10000.
    if (s.globalId && s.globalId->QueryIntAttribute("id", &id) != TIXML_SUCCESS) {
        int highest = 10000;
        for (TiXmlElement *img = s.images ? s.images->FirstChildElement("IMG") : nullptr; img;
             img = img->NextSiblingElement("IMG")) {
            int imgId = 0;
            if (img->QueryIntAttribute("id", &imgId) == TIXML_SUCCESS)
                highest = qMax(highest, imgId);
        }
        s.globalId->SetAttribute("id", highest);
    }
    return s;
}

void DeleteMapElement(TiXmlElement *element)
{
    if (!element)
        return;
    if (TiXmlNode *parent = element->Parent())
        parent->RemoveChild(element);
    else
        delete element;
}

CMapFile::CMapFile(const QString &path)
    : m_path(path)
{
}

MapFileState CMapFile::Load(TiXmlDocument *doc)
{
    const QByteArray path = m_path.toUtf8();
    // A document that parses but holds no element (only a declaration or a
    // comment) has nothing to show either, and is kept like any other unreadable file;
    // so is another file under this name (another store's content).
    if (LoadXmlDocument(doc, path.toStdString()) && IsMapDocument(*doc)) {
        m_state = MapFileState::Loaded;
        return m_state;
    }
    // The state is settled before the skeleton replaces whatever the parse left behind, because
    // from the document alone a new file and a rejected one would then look the same.
    m_state = PathExists(path) ? MapFileState::Unreadable : MapFileState::Missing;
    BuildMapSkeleton(doc);
    return m_state;
}

bool CMapFile::Save(const TiXmlDocument &doc)
{
    const QByteArray path = m_path.toUtf8();
    MakeFolders(QFile::encodeName(QFileInfo(m_path).path()).toStdString());
    // The path is checked again because the file may have gone since the load, and then there is
    // nothing to move aside.
    if (m_state == MapFileState::Unreadable && PathExists(path)) {
        const std::string aside = SetStoredFileAside(path.toStdString());
        // The state stays Unreadable on this exit, so the next save tries the move again before it
        // writes anything.
        if (aside.empty())
            return false;
        m_setAside = QString::fromStdString(aside);
    }
    if (!SaveXmlDocumentAtomic(doc, path.toStdString()))
        return false;
    // The file now holds this document, so later saves replace it directly without moving it
    // aside.
    m_state = MapFileState::Loaded;
    return true;
}

QString CMapFile::TakeSetAsidePath()
{
    QString aside;
    aside.swap(m_setAside);
    return aside;
}

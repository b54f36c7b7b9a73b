/*
 * Reads a list of distinct paths from XML into memory, lets it be changed and walked, and writes
 * it back. Loading reads the file into a document and parses that into the list; saving builds a
 * fresh document from the list and passes it on to be written. One cursor holds the place of the
 * walk, and loading and removal adjust it too.
 */
#include "xmldrivesinfo.h"

#include "xmlstore.h"

#include <tinyxml.h>

CXmlDrivesInfo::CXmlDrivesInfo() = default;
CXmlDrivesInfo::~CXmlDrivesInfo() = default;

int CXmlDrivesInfo::Load(const char *path)
{
    TiXmlDocument doc;
    const int read = XmlStore::ReadFile(path, &doc);
    if (read != 0)
        return read;
    // Cleared only after a successful read, because ParseDocument appends; a document without its
    // root therefore leaves the list empty.
    m_paths.clear();
    m_cursor = -1;
    return ParseDocument(doc);
}

int CXmlDrivesInfo::Save(const char *path) const
{
    TiXmlDocument doc;
    BuildDocument(&doc);
    return XmlStore::WriteFile(doc, path);
}

int CXmlDrivesInfo::ParseDocument(const TiXmlDocument &doc)
{
    const TiXmlElement *root = doc.FirstChildElement("DrivesInfo");
    if (!root)
        return -201;
    for (const TiXmlElement *el = root->FirstChildElement("Drive"); el; el = el->NextSiblingElement("Drive")) {
        const char *path = el->Attribute("FilePath");
        if (!path)
            return -202;
        AddPath(QString::fromUtf8(path));
    }
    return 0;
}

int CXmlDrivesInfo::BuildDocument(TiXmlDocument *doc) const
{
    if (!doc)
        return -101;
    XmlStore::AddDeclaration(doc);
    TiXmlElement *root = new TiXmlElement("DrivesInfo");
    for (const QString &path : m_paths) {
        TiXmlElement *el = new TiXmlElement("Drive");
        const QByteArray text = path.toUtf8();
        XmlStore::SetText(el, "FilePath", text.constData(), static_cast<size_t>(text.size()));
        // The parent owns the linked element from here on and deletes it.
        root->LinkEndChild(el);
    }
    doc->LinkEndChild(root);
    return 0;
}

bool CXmlDrivesInfo::AddPath(const QString &path)
{
    if (m_paths.contains(path, Qt::CaseSensitive))
        return false;
    m_paths.append(path);
    return true;
}

void CXmlDrivesInfo::RemovePath(const QString &path)
{
    const int at = m_paths.indexOf(path);
    if (at < 0)
        return;
    m_paths.removeAt(at);
    // With A, B, C and the cursor at 1 on B, removing B gives 0, so the next step returns C.
    if (at <= m_cursor)
        --m_cursor;
}

bool CXmlDrivesInfo::ContainsPath(const QString &path) const
{
    return m_paths.contains(path, Qt::CaseSensitive);
}

int CXmlDrivesInfo::GetFirstPath(QString &path)
{
    m_cursor = -1;
    return GetNextPath(path);
}

int CXmlDrivesInfo::GetNextPath(QString &path)
{
    if (m_cursor + 1 >= m_paths.size()) {
        m_cursor = m_paths.size();
        return -1;
    }
    ++m_cursor;
    path = m_paths.at(m_cursor);
    return 0;
}

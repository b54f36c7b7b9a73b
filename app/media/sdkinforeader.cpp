/*
 * Reads an XML list of adapters and play libraries into two tables keyed by factory code. Load
 * parses the file and ReadDocument passes its two sections to the list readers. An entry that
 * lacks an attribute or a companion file is skipped and clears m_allAccepted, while the others are
 * still taken. A sink, if set, hears of adapters as they are accepted.
 */
#include "sdkinforeader.h"

#include <QFile>
#include <QFileInfo>

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>

namespace {

void CopyText(char (&dst)[256], const char *src)
{
    std::strncpy(dst, src, sizeof dst - 1);
    // strncpy writes no terminator when the source fills the space: a text of 300 bytes keeps its
    // first 255 and gets its zero here.
    dst[sizeof dst - 1] = '\0';
}

// Lists written on Windows use backslashes.
QString SlashPath(const char *text)
{
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

}  // namespace

CSdkInfoReader::CSdkInfoReader() = default;

CSdkInfoReader::~CSdkInfoReader() = default;

QString CSdkInfoReader::SdkFolder() const
{
    return QFileInfo(m_listPath).path();
}

void CSdkInfoReader::SetNetSdkInfoSink(NetSdkInfoSink sink)
{
    m_netSdkInfoSink = std::move(sink);
    if (!m_netSdkInfoSink)
        return;
    // Replays the adapters already read, so the sink may be set before or after Load.
    for (const auto &entry : m_netSdkList)
        m_netSdkInfoSink(entry.first, entry.second.Info);
}

void CSdkInfoReader::Load(const QString &path)
{
    // Set before parsing, because the file checks made while reading resolve paths against this
    // file's folder.
    m_listPath = path;
    m_netSdkList.clear();
    if (path.isEmpty())
        return;
    TiXmlDocument document;
    if (!document.LoadFile(QFile::encodeName(path).constData()))
        return;  // missing or not well-formed: no adapters, no play libraries, no prompt
    ReadDocument(document);
}

int CSdkInfoReader::ReadDocument(TiXmlDocument &document)
{
    TiXmlElement *netSdk = document.FirstChildElement("NetSDK");
    TiXmlElement *playSdk = document.FirstChildElement("PlaySDK");
    // Both sections are required before either is read, so a list with one of them missing adds
    // nothing. A section without a Total element is passed over without an error.
    if (!netSdk || !playSdk)
        return -201;
    if (TiXmlElement *total = netSdk->FirstChildElement("Total"))
        ReadNetSdkList(total);
    if (TiXmlElement *total = playSdk->FirstChildElement("Total"))
        ReadPlaySdkList(total);
    return 0;
}

bool CSdkInfoReader::LibraryExists(const char *path) const
{
    return QFileInfo::exists(SdkFolder() + QLatin1Char('/') + SlashPath(path));
}

bool CSdkInfoReader::CompanionFilesExist(TiXmlElement *entry) const
{
    // An entry that names no companion files passes. A Filepath element without a path counts as a
    // missing file.
    for (TiXmlElement *file = entry->FirstChildElement("Filepath"); file; file = file->NextSiblingElement("Filepath")) {
        const char *path = file->Attribute("path");
        if (!path || !LibraryExists(path))
            return false;
    }
    return true;
}

int CSdkInfoReader::ReadNetSdkList(TiXmlElement *total)
{
    const char *number = total->Attribute("Number");
    if (!number)
        return -1;
    const int count = std::atoi(number);
    int visited = 0;
    // Number limits the elements visited, not those accepted, since continue still counts: with
    // Number 2 and three elements, a refused first one leaves just the second to be stored.
    for (TiXmlElement *e = total->FirstChildElement("NetSDKName"); e && visited < count;
         e = e->NextSiblingElement("NetSDKName"), ++visited) {
        const char *path = e->Attribute("path");
        const char *fac = e->Attribute("fac");
        const char *dirpath = e->Attribute("Dirpath");
        const char *info = e->Attribute("Info");
        const char *decode = e->Attribute("decode");
        if (!path || !fac || !dirpath || !info || !decode) {
            m_allAccepted = false;
            continue;
        }
        const int code = std::atoi(fac);
        // The code indexes the decode table: one outside it is refused, never used as an index.
        if (code < 0 || code >= SDK_DECODE_TABLE_SIZE) {
            m_allAccepted = false;
            continue;
        }
        // Companion files are looked at only when the library itself is there; a missing library is accepted and
        // fails when it is loaded.
        if (LibraryExists(path) && !CompanionFilesExist(e)) {
            m_allAccepted = false;
            continue;
        }
        NetSdkEntry entry;
        entry.fac = code;
        entry.decode = std::atoi(decode);
        CopyText(entry.path, path);
        CopyText(entry.Dirpath, dirpath);
        CopyText(entry.Info, info);
        // A later entry with the same code replaces the earlier one, and the sink is called for
        // both.
        m_netSdkList[code] = entry;
        if (m_netSdkInfoSink)
            m_netSdkInfoSink(code, entry.Info);
    }
    return 0;
}

int CSdkInfoReader::ReadPlaySdkList(TiXmlElement *total)
{
    const char *number = total->Attribute("Number");
    if (!number)
        return -1;
    const int count = std::atoi(number);
    int visited = 0;
    // Counts as in ReadNetSdkList, with refused entries included. The factory code is stored as
    // read, without the range check made for adapters.
    for (TiXmlElement *e = total->FirstChildElement("PlaySDKName"); e && visited < count;
         e = e->NextSiblingElement("PlaySDKName"), ++visited) {
        const char *path = e->Attribute("path");
        const char *fac = e->Attribute("fac");
        const char *dirpath = e->Attribute("Dirpath");
        if (!path || !fac || !dirpath) {
            m_allAccepted = false;
            continue;
        }
        if (LibraryExists(path) && !CompanionFilesExist(e)) {
            m_allAccepted = false;
            continue;
        }
        PlaySdkEntry entry;
        entry.fac = std::atoi(fac);
        CopyText(entry.path, path);
        CopyText(entry.Dirpath, dirpath);
        m_playSdkList[entry.fac] = entry;
    }
    return 0;
}

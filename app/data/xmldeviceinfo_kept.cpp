#include "xmldeviceinfo.h"

#include "keptchanges.h"
#include "xmlfilesave.h"

#include <QFile>
#include <QString>

#include <tinyxml.h>

// A change of the device list that its file could not take at a close:
// printed to be kept elsewhere, and taken back at the next start as the
// store's pending change, which its own save then writes.

std::string XMLDeviceInfo::PrintForKeeping() const
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    if (!m_doc || !m_bInfoChange)
        return std::string();
    return PrintXmlDocument(*m_doc);
}

int XMLDeviceInfo::TakeKeptChange(const char *keptFile, const std::string &baseText)
{
    if (!keptFile)
        return -101;
    KeptList one;
    one.file = keptFile;
    one.baseText = baseText;
    return TakeKeptChanges({one}, false);
}

int XMLDeviceInfo::TakeKeptChanges(const std::vector<KeptList> &kept, bool dropTaken)
{
    if (kept.empty())
        return -102;
    std::lock_guard<std::mutex> writing(m_writeMutex);
    std::lock_guard<std::mutex> lock(m_docMutex);
    if (m_path.empty())
        return -101;
    // The program's own print: one that does not read whole is no change of the user's.
    std::unique_ptr<TiXmlDocument> doc;
    DeviceListBase base;
    std::vector<std::string> taken;
    for (const KeptList &list : kept) {
        std::unique_ptr<TiXmlDocument> read(new TiXmlDocument);
        bool whole = true;
        if (!LoadXmlDocument(read.get(), list.file, nullptr, &whole, false) || !whole || !read->RootElement())
            continue;
        DeviceListBase readBase;
        const bool baseRead = !list.baseText.empty() && BaseFromText(list.baseText, &readBase);
        if (!doc) {
            // The oldest keep is the list; what it was made against its base.
            doc = std::move(read);
            if (baseRead)
                base = std::move(readBase);
        } else if (baseRead) {
            // Another copy's list kept at the same close: its changes are
            // merged in as another program's, its additions two devices.
            MergeDeviceList(doc.get(), *read, readBase, [](TiXmlElement *el) { el->Parent()->RemoveChild(el); });
        } else {
            continue; // nothing to tell its changes by: it stays kept
        }
        taken.push_back(list.file);
        if (!list.baseFile.empty())
            taken.push_back(list.baseFile);
    }
    if (!doc)
        return -102;
    m_doc = std::move(doc);
    // Taken with the list, under the same locks: no save of the list may run against the file's newer base.
    if (base.known)
        m_base = std::move(base);
    m_deviceCursor = nullptr;
    m_groupCursor = nullptr;
    InvalidateIndex();
    m_maxIdInUse = -1;
    // A change like any other, written at the save thread's next tick; the file as it is on disk (damaged, read in
    // part, another encoding) is kept beside itself by that save as before.
    m_saveSoon = true;
    m_keptChange = true;
    m_keptFiles = dropTaken ? taken : std::vector<std::string>();
    MarkChangedLocked();
    return 0;
}

void XMLDeviceInfo::ForgetKeptChange(const std::string &path)
{
    std::vector<std::string> files;
    {
        std::lock_guard<std::mutex> lock(m_docMutex);
        if (!m_keptChange || path != m_path)
            return;
        m_keptChange = false;
        files.swap(m_keptFiles);
    }
    // Every later write holds it: the kept copies, and what they were made against, are not needed any more.
    if (!files.empty()) {
        for (const std::string &file : files)
            KeptChanges::DropFile(QFile::decodeName(file.c_str()));
        return;
    }
    const QString file = QFile::decodeName(path.c_str());
    KeptChanges::Drop(file);
    KeptChanges::Drop(KeptChanges::KeptBasePath(file));
}

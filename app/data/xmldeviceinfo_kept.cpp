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
    std::lock_guard<std::mutex> writing(m_writeMutex);
    std::lock_guard<std::mutex> lock(m_docMutex);
    if (m_path.empty())
        return -101;
    // The program's own print: one that does not read whole is no change of the user's.
    std::unique_ptr<TiXmlDocument> kept(new TiXmlDocument);
    bool whole = true;
    if (!LoadXmlDocument(kept.get(), keptFile, nullptr, &whole, false) || !whole || !kept->RootElement())
        return -102;
    m_doc = std::move(kept);
    // Taken with the list, under the same locks: no save of the list may run against the file's newer base.
    DeviceListBase base;
    if (!baseText.empty() && BaseFromText(baseText, &base))
        m_base = std::move(base);
    m_deviceCursor = nullptr;
    m_groupCursor = nullptr;
    InvalidateIndex();
    m_maxIdInUse = -1;
    // A change like any other, written at the save thread's next tick; the file as it is on disk (damaged, read in
    // part, another encoding) is kept beside itself by that save as before.
    m_saveSoon = true;
    m_keptChange = true;
    MarkChangedLocked();
    return 0;
}

void XMLDeviceInfo::ForgetKeptChange(const std::string &path)
{
    {
        std::lock_guard<std::mutex> lock(m_docMutex);
        if (!m_keptChange || path != m_path)
            return;
        m_keptChange = false;
    }
    // Every later write holds it: the kept copy, and what it was made against, are not needed any more.
    const QString file = QFile::decodeName(path.c_str());
    KeptChanges::Drop(file);
    KeptChanges::Drop(KeptChanges::KeptBasePath(file));
}

/*
 * Turns the entries the base class read from the list into live adapter and play-library objects,
 * kept in two maps by factory code. The constructor only reads the list; until LoadAll has run,
 * lookups give null and GetDecodeFac gives -1. LoadAll takes the adapters first, filling the
 * decode table on the way, then the play libraries. An entry whose library does not load is left
 * out of its map, so a caller has to expect null for a listed code too.
 */
#include "sdkmanager.h"

#include "libraryloader.h"
#include "netsdkinterface.h"
#include "playsdkinterface.h"

#include "core/initlanguage.h"
#include "debugout.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Backslashes in the list's paths become slashes, and an empty path gives the folder itself: "A\B"
// below "/x/SDK" is "/x/SDK/A/B".
QString Join(const QString &folder, const char *relative)
{
    QString r = QString::fromUtf8(relative);
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return r.isEmpty() ? folder : folder + QLatin1Char('/') + r;
}

}  // namespace

CSdkManager::CSdkManager(const QString &baseFolder)
{
    // Absolute, because LoadNetSdks changes the current folder and a relative base would then
    // point elsewhere.
    m_baseFolder = QDir::fromNativeSeparators(QFileInfo(baseFolder).absoluteFilePath());
    m_sdkFolder = m_baseFolder + QStringLiteral("/SDK");
    Load(m_sdkFolder + QStringLiteral("/SDKInfo.xml"));
    // The array has no initial values of its own; -1 is what GetDecodeFac returns for a code no
    // entry fills.
    for (int &fac : m_decodeTable)
        fac = -1;
    m_netCursor = m_netSdks.end();
    m_playCursor = m_playSdks.end();
}

CSdkManager::~CSdkManager()
{
    // The libraries stay loaded; only our own objects go.
    for (auto &entry : m_netSdks)
        delete entry.second;
    for (auto &entry : m_playSdks)
        delete entry.second;
    m_netSdks.clear();
    m_playSdks.clear();
}

QString CSdkManager::LoadErrorTitle()
{
    return CInitLanguage::Translate(QStringLiteral("System.Prompt"));
}

QString CSdkManager::LoadErrorText()
{
    return CInitLanguage::Translate(QStringLiteral("System.An error is accured on loading SDK!"));
}

void CSdkManager::LoadAll()
{
    LoadNetSdks();
    LoadPlaySdks();
    QDir::setCurrent(m_baseFolder);
    if (!AllEntriesAccepted() && !m_promptShown) {
        m_promptShown = true;
        if (m_prompt)
            m_prompt();
        else
            OutputDebugText(LoadErrorText());
    }
}

void CSdkManager::LoadNetSdks()
{
    for (const auto &item : m_netSdkList) {
        const NetSdkEntry &entry = item.second;
        if (entry.fac < 0 || entry.fac >= SDK_DECODE_TABLE_SIZE)
            continue;  // the reader refuses these; never index the table with one
        // Stored before the load, so the pairing is known even when the adapter's library does not
        // load.
        m_decodeTable[entry.fac] = entry.decode;
        // A second LoadAll keeps the objects it has, since callers may hold their pointers, and
        // tries again only those that failed.
        if (IsNetSdkLoaded(entry.fac))
            continue;
        void *module = media::LoadLibraryIn(Join(m_sdkFolder, entry.path), Join(m_sdkFolder, entry.Dirpath),
                                            m_baseFolder);
        if (!module)
            continue;
        // The adapter initialises in its constructor; its own folder is current meanwhile, as for the load.
        QDir::setCurrent(Join(m_sdkFolder, entry.Dirpath));
        m_netSdks[entry.fac] = new CNetSdkInterface(entry.fac, module);
        QDir::setCurrent(m_baseFolder);
    }
    m_netCursor = m_netSdks.end();
}

void CSdkManager::LoadPlaySdks()
{
    for (const auto &item : m_playSdkList) {
        const PlaySdkEntry &entry = item.second;
        if (IsPlaySdkLoaded(entry.fac))
            continue;
        void *module = media::LoadLibraryIn(Join(m_sdkFolder, entry.path), Join(m_sdkFolder, entry.Dirpath),
                                            m_baseFolder);
        if (!module)
            continue;
        m_playSdks[entry.fac] = new CPlaySdkInterface(entry.fac, module);
    }
    m_playCursor = m_playSdks.end();
}

CNetSdkInterface *CSdkManager::GetNetSdk(int fac) const
{
    const auto it = m_netSdks.find(fac);
    return it == m_netSdks.end() ? nullptr : it->second;
}

CPlaySdkInterface *CSdkManager::GetPlaySdk(int fac) const
{
    const auto it = m_playSdks.find(fac);
    return it == m_playSdks.end() ? nullptr : it->second;
}

int CSdkManager::GetDecodeFac(int fac) const
{
    if (fac < 0 || fac >= SDK_DECODE_TABLE_SIZE)
        return -1;
    return m_decodeTable[fac];
}

CNetSdkInterface *CSdkManager::FirstNetSdk()
{
    m_netCursor = m_netSdks.begin();
    return m_netCursor == m_netSdks.end() ? nullptr : m_netCursor->second;
}

std::vector<CNetSdkInterface *> CSdkManager::NetSdks() const
{
    // Callers get a copy of the pointers in ascending factory code; the objects stay the
    // manager's.
    std::vector<CNetSdkInterface *> all;
    for (const auto &entry : m_netSdks)
        all.push_back(entry.second);
    return all;
}

CNetSdkInterface *CSdkManager::NextNetSdk()
{
    // The end test comes first, as an end iterator must not be advanced; past the last adapter
    // further calls give null until FirstNetSdk.
    if (m_netCursor == m_netSdks.end() || ++m_netCursor == m_netSdks.end())
        return nullptr;
    return m_netCursor->second;
}

CPlaySdkInterface *CSdkManager::FirstPlaySdk()
{
    m_playCursor = m_playSdks.begin();
    return m_playCursor == m_playSdks.end() ? nullptr : m_playCursor->second;
}

CPlaySdkInterface *CSdkManager::NextPlaySdk()
{
    if (m_playCursor == m_playSdks.end() || ++m_playCursor == m_playSdks.end())
        return nullptr;
    return m_playCursor->second;
}

#include "datamanager.h"

#include "keptchanges.h"
#include "storedfile.h"
#include "xmlfilesave.h"
#include "core/initlanguage.h"

#include <QCryptographicHash>
#include <QFile>

// The user's device list at a close that its file refuses (a disk full or
// read-only): the change kept elsewhere, or its loss noted, and told; at
// the next start the kept change is the store's pending change again.

const char CDataManager::kDeviceListKeptKey[] =
    "Tip.The device list could not be saved at the close. Your latest changes are kept and saved at the next start:";
const char CDataManager::kDeviceListLostKey[] =
    "Tip.The device list could not be saved at the close, nor kept anywhere. Your latest changes are lost:";
const char CDataManager::kDeviceListLostBeforeKey[] =
    "Tip.The device list could not be saved at the last close, nor kept anywhere. The changes made before it are lost:";

namespace {

// Where what a kept change was made against is kept.
QString BasePath(const QString &path)
{
    return KeptChanges::KeptBasePath(path);
}

} // namespace

QString CDataManager::KeepUnsavedDeviceData()
{
    const std::string bytes = m_deviceXml.PrintForKeeping();
    if (bytes.empty() || m_deviceXml.Path().empty())
        return QString();
    const QString path = QFile::decodeName(m_deviceXml.Path().c_str());
    // The end saves twice (its first step and the data manager's stop): the same change is kept and told once.
    const QByteArray sum = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1);
    if (sum == m_keptAtClose)
        return QString();
    m_keptAtClose = sum;
    // What the change was made against: the next start's save merges another program's change made since.
    const std::string base = m_deviceXml.BaseForKeeping();
    if (base.empty() || !KeptChanges::Keep(BasePath(path), QByteArray::fromStdString(base)))
        KeptChanges::DropOwn(BasePath(path));
    const char *key = KeptChanges::KeepOrMarkLost(path, QByteArray::fromStdString(bytes)) ? kDeviceListKeptKey
                                                                                            : kDeviceListLostKey;
    // Nobody may be there to answer a box now: the notice goes to the debug output and, where it can be kept, to
    // the next start. The close's own box, where there is one, tells it before the end.
    WarnStoredFileSetAside(key, m_deviceXml.Path());
    return CInitLanguage::Translate(QLatin1String(key)) + QLatin1Char('\n') + path;
}

void CDataManager::TakeKeptDeviceData(const QString &path)
{
    if (KeptChanges::TakeLost(path))
        WarnStoredFileSetAside(kDeviceListLostBeforeKey, QFile::encodeName(path).toStdString());
    // Every copy's kept list (two closed on one refusing disk), each with what it was made against; kept until the
    // list they make is written (the store drops them then).
    std::vector<XMLDeviceInfo::KeptList> lists;
    for (const QString &kept : KeptChanges::KeptFiles(path)) {
        XMLDeviceInfo::KeptList list;
        list.file = QFile::encodeName(kept).toStdString();
        const QString baseFile = KeptChanges::KeptFileBy(BasePath(path), kept);
        QFile base(baseFile);
        if (!baseFile.isEmpty() && base.open(QIODevice::ReadOnly)) {
            list.baseText = base.readAll().toStdString();
            list.baseFile = QFile::encodeName(baseFile).toStdString();
        }
        lists.push_back(list);
    }
    if (lists.empty())
        return;
    // Written by the store's own save, as any change of the user's, merged with what another program wrote
    // since that close (where both changed one device or group, the user's change is written and the other
    // program's list kept beside it, told); it stays kept until that save gets through.
    if (m_deviceXml.TakeKeptChanges(lists, true) == 0)
        m_userFileLoaded = true;
}

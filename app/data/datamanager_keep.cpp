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

const char CDataManager::kDeviceListOtherKey[] =
    "Tip.Another program changed the device list after the last close. Your kept changes are saved; its list is kept as:";

namespace {

// Where the file a kept change was made against is kept.
QString BasePath(const QString &path)
{
    return path + QStringLiteral(".base");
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
    // The file as the change was made against: the next start finds whether another program wrote it since.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && !KeptChanges::Keep(BasePath(path), file.readAll()))
        KeptChanges::Drop(BasePath(path));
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
    const QString kept = KeptChanges::KeptFile(path);
    QByteArray base;
    const bool baseKept = KeptChanges::Read(BasePath(path), &base);
    KeptChanges::Drop(BasePath(path));
    if (kept.isEmpty())
        return;
    // Another program wrote the list after that close: its file is kept beside it, by copy, before the kept change
    // is written over it, and the user told where.
    QFile file(path);
    if (baseKept && file.open(QIODevice::ReadOnly) && file.readAll() != base) {
        file.close();
        const std::string aside = CopyStoredFileAside(QFile::encodeName(path).toStdString(), "other");
        if (!aside.empty())
            WarnStoredFileSetAside(kDeviceListOtherKey, aside);
    }
    // Written by the store's own save, as any change of the user's; it stays kept until that save gets through.
    if (m_deviceXml.TakeKeptChange(QFile::encodeName(kept).constData()) == 0)
        m_userFileLoaded = true;
}

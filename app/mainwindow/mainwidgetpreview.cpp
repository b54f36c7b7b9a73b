#include "mainwidgetpreview.h"
#include "data/storednotices.h"
#include "core/initlanguage.h"

#include "mainwidget.h"
#include "live/displaywidget.h"
#include "live/rtmonitoroption.h"

#include "core/appcontext.h"
#include "core/saverefusal.h"
#include "core/startstep.h"
#include "debugout.h"
#include "core/textcrypt.h"
#include "data/datamanager.h"
#include "data/deviceinfo.h"
#include "data/playwndinfo.h"
#include "data/runtimerecords.h"
#include "data/keptchanges.h"
#include "data/xmlfilesave.h"
#include "hub/controllers/devicehandle.h"
#include "initlanguage.h"
#include "terminationsignals.h"
#include "tipsdlg.h"
#include "tours/processmonitorproject.h"
#include "tours/projectcommandhandler.h"
#include "tours/xmlmonitorscheme.h"

#include <tinyxml.h>

#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <mutex>


namespace {

enum { TextField = 256, MaxPanes = CAppContext::LivePaneCount, LivePane = 1 };
// Offsets of the decoding information's values within its block.
enum { PasswordAt = 8, RoiAt = 264, ShowTypeAt = 268, SvacAt = 272 };
// The longest cipher text one DecryptText call takes, in hex characters.
enum { CipherPieceHex = 192 };

struct DecodeFacts
{
    QByteArray password;
    int showType = 0;
    bool svac = false;
    bool roi = false;
};

quint8 &BlockByte(DecodeInfoBlock &block, int offset)
{
    return reinterpret_cast<quint8 *>(&block)[offset];
}

// At most 255 bytes, never ending inside a character.
QByteArray FieldText(const char *text)
{
    char field[TextField];
    DEVICE_INFO::SetText(field, sizeof field, text);
    return QByteArray(field);
}

DecodeFacts ReadDecodeInfo(int deviceId, int channel)
{
    DecodeFacts facts;
    DecodeInfoBlock block;
    if (CDataManager::GetInstance()->GetPaneRestoreInfo(deviceId, channel, &block) != 0)
        return facts;
    if (!BlockByte(block, SvacAt))
        return facts;
    char password[TextField + 1] = {};
    std::memcpy(password, &BlockByte(block, PasswordAt), TextField);
    facts.password = FieldText(password);
    std::memcpy(&facts.showType, &BlockByte(block, ShowTypeAt), sizeof facts.showType);
    facts.roi = BlockByte(block, RoiAt) != 0;
    facts.svac = true;
    return facts;
}

void StoreDecodeInfo(int deviceId, int channel, const DecodeFacts &facts)
{
    DecodeInfoBlock block;
    std::memset(&block, 0, sizeof block);
    DEVICE_INFO::SetText(reinterpret_cast<char *>(&BlockByte(block, PasswordAt)), TextField,
                         facts.password.constData());
    BlockByte(block, RoiAt) = facts.roi ? 1 : 0;
    std::memcpy(&BlockByte(block, ShowTypeAt), &facts.showType, sizeof facts.showType);
    BlockByte(block, SvacAt) = facts.svac ? 1 : 0;
    CDataManager::GetInstance()->SetPaneRestoreInfo(deviceId, channel, block);
}

// The decode password as stored: enciphered like every stored password.
QByteArray EncipherPassword(const QByteArray &plain)
{
    if (plain.isEmpty())
        return QByteArray();
    char hex[2 * (TextField + 8) + 1];
    return EncryptText(plain.constData(), hex, int(sizeof hex)) ? QByteArray(hex) : QByteArray();
}

// The plain text of a stored password. The cipher works block by block (ECB), so a text longer than one
// DecryptText call takes is read in pieces. A value that is not exactly what EncipherPassword gives for its
// plain text was written in clear by an older version and is taken as it stands.
QByteArray DecipherPassword(const QByteArray &stored)
{
    if (stored.isEmpty())
        return QByteArray();
    QByteArray plain;
    bool ok = stored.size() % 16 == 0 && stored.size() <= 2 * TextField;
    for (int at = 0; ok && at < stored.size(); at += CipherPieceHex) {
        char piece[CipherPieceHex / 2 + 1] = {};
        ok = DecryptText(stored.mid(at, CipherPieceHex).constData(), piece, int(sizeof piece));
        plain += piece;
        if (std::strlen(piece) < CipherPieceHex / 2)
            break;
    }
    if (ok && !plain.isEmpty() && EncipherPassword(plain).compare(stored, Qt::CaseInsensitive) == 0)
        return plain;
    return FieldText(stored.constData());
}

struct PaneRow
{
    int wndNo, streamType, deviceId, channel, playState;
};

// The live panes the user opened, under the pane lock; the second pane of a linked pair is left out. *taken
// (count entries) marks every pane that holds something, of whatever kind.
QList<PaneRow> UserLivePanes(int count, QVector<bool> *taken)
{
    QList<PaneRow> rows;
    taken->fill(false, count);
    CAppContext *ctx = CAppContext::GetInstance();
    std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
    for (int i = 0; i < count; ++i) {
        const CPlayWndInfo *p = ctx->GetLivePane(i);
        if (!p)
            continue;
        (*taken)[i] = p->state != 0 || p->deviceId != 0 || p->LinkedPane;
        if (p->DisplayKind != LivePane)
            continue;
        if (p->LinkedPane && !p->isPrimary)
            continue;
        rows.append(PaneRow{i, p->streamType, p->deviceId, p->channel, p->playState});
    }
    return rows;
}

bool IntAttribute(const TiXmlElement *e, const char *name, int *out)
{
    return e->QueryIntAttribute(name, out) == TIXML_SUCCESS;
}

// An attribute that is there but is no number.
bool BadNumber(const TiXmlElement *e, const char *name)
{
    int value = 0;
    return e->QueryIntAttribute(name, &value) == TIXML_WRONG_TYPE;
}

// What this program writes: the root preview, its monitor with a pane count, and numbers where it writes numbers.
bool IsLayout(const TiXmlDocument &doc)
{
    const TiXmlElement *preview = doc.RootElement();
    if (!preview || std::strcmp(preview->Value(), "preview") != 0)
        return false;
    const TiXmlElement *monitor = preview->FirstChildElement("monitor");
    int screens = 0;
    if (!monitor || !IntAttribute(monitor, "ScreenNumber", &screens) || BadNumber(monitor, "bProj"))
        return false;
    static const char *const kNumbers[] = {"WndNo", "RealPlayType", "ChannelNo", "PlayStatus",
                                           "ShowType", "supportSVAC", "ROI"};
    for (const TiXmlElement *wnd = monitor->FirstChildElement(); wnd; wnd = wnd->NextSiblingElement()) {
        for (const char *name : kNumbers) {
            if (BadNumber(wnd, name))
                return false;
        }
        if (const char *devId = wnd->Attribute("DevID")) {
            bool ok = false;
            QByteArray(devId).trimmed().toULong(&ok);
            if (!ok)
                return false;
        }
    }
    return true;
}

bool DeviceKnown(long deviceId)
{
    if (deviceId <= 0 || deviceId > 0x7fffffffL)
        return false;
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(int(deviceId));
    if (!device)
        return false;
    device->Release();
    return true;
}

// Hands the first task of that exact name to the runner; false when no task has it.
bool StartTour(const QByteArray &name)
{
    XMLMonitorScheme *scheme = CDataManager::GetInstance()->GetMonitorScheme();
    XMLTask *task = scheme ? scheme->FirstTask() : nullptr;
    while (task && name != QByteArray(task->GetName()))
        task = scheme->NextTask();
    if (!task)
        return false;
    CProjectCommandHandler::GetInstance()->RunTask(task, false);
    return true;
}

} // namespace

namespace PreviewFile {

bool IsDamaged(const QString &path)
{
    const std::string target = QFile::encodeName(path).toStdString();
    if (!StoredFileExists(target))
        return false;
    TiXmlDocument doc;
    return !LoadXmlDocument(&doc, target) || !IsLayout(doc);
}

bool Write(const QString &path, const RestoredPanes &restored, QString *setAside, std::string *printed)
{
    CAppContext *ctx = CAppContext::GetInstance();
    const int count = qBound(0, ctx->m_livePaneCount.load(), int(MaxPanes));
    const QByteArray task = FieldText(ctx->m_runState.monitorTaskName.constData());
    const bool plan = ctx->m_runState.monitorPlanRunning.load() != 0 && !task.isEmpty();

    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement *preview = new TiXmlElement("preview");
    doc.LinkEndChild(preview);
    TiXmlElement *monitor = new TiXmlElement("monitor");
    preview->LinkEndChild(monitor);
    monitor->SetAttribute("ScreenNumber", count);
    monitor->SetAttribute("bProj", plan ? 1 : 0);
    monitor->SetAttribute("ProjName", plan ? task.constData() : "");

    QVector<bool> taken;
    QList<PaneRow> rows = UserLivePanes(count, &taken);
    // A restored pane still waiting for its device keeps its place, so that the next start opens it again.
    for (const Row &row : restored) {
        if (row.wndNo >= 0 && row.wndNo < count && !taken[row.wndNo] && DeviceKnown(row.deviceId))
            rows.append(PaneRow{row.wndNo, row.streamType, int(row.deviceId), row.channel, 1});
    }
    std::sort(rows.begin(), rows.end(), [](const PaneRow &a, const PaneRow &b) { return a.wndNo < b.wndNo; });
    for (const PaneRow &row : rows) {
        const DecodeFacts facts = ReadDecodeInfo(row.deviceId, row.channel);
        TiXmlElement *wnd = new TiXmlElement("Wnd");
        wnd->SetAttribute("WndNo", row.wndNo);
        wnd->SetAttribute("RealPlayType", row.streamType);
        wnd->SetAttribute("DevID", QByteArray::number(quint32(row.deviceId)).constData());
        wnd->SetAttribute("ChannelNo", row.channel);
        wnd->SetAttribute("PlayStatus", row.playState);
        wnd->SetAttribute("ShowType", facts.showType);
        wnd->SetAttribute("supportSVAC", facts.svac ? 1 : 0);
        wnd->SetAttribute("ROI", facts.roi ? 1 : 0);
        wnd->SetAttribute("DECPW", EncipherPassword(facts.password).constData());
        monitor->LinkEndChild(wnd);
    }

    const std::string target = QFile::encodeName(path).toStdString();
    if (printed)
        *printed = PrintXmlDocument(doc);
    if (IsDamaged(path)) {
        const std::string aside = SetStoredFileAside(target);
        OutputDebugText(QStringLiteral("preview.xml did not load; kept as %1")
                            .arg(QFile::decodeName(aside.c_str())));
        if (aside.empty())
            return false;
        if (setAside)
            *setAside = QFile::decodeName(aside.c_str());
    }
    return SaveXmlDocumentAtomic(doc, target);
}

int Read(const QString &path, const std::function<void(int count)> &changeWndNum, RestoredPanes *restored)
{
    TiXmlDocument doc;
    if (!LoadXmlDocument(&doc, QFile::encodeName(path).toStdString()))
        return -1;
    const TiXmlElement *preview = doc.FirstChildElement("preview");
    const TiXmlElement *monitor = preview ? preview->FirstChildElement("monitor") : nullptr;
    int screens = 0;
    if (!monitor || !IntAttribute(monitor, "ScreenNumber", &screens))
        return -1;
    int planFlag = 0;
    const char *projName = monitor->Attribute("ProjName");
    const bool planWanted =
        IntAttribute(monitor, "bProj", &planFlag) && planFlag != 0 && projName && projName[0] != '\0';

    // More panes than the grid has is no layout this program wrote: the pane count stays as it is.
    const int limit = screens > MaxPanes ? int(MaxPanes) : screens;
    if (screens > 0 && screens <= MaxPanes && changeWndNum)
        changeWndNum(screens);

    int opened = 0;
    int walked = 0;
    // A termination signal ends the start: no more panes are opened only for the close to shut them.
    CStartStep step("the layout's panes", limit);
    for (const TiXmlElement *wnd = monitor->FirstChildElement(); wnd && walked < limit;
         wnd = wnd->NextSiblingElement(), ++walked) {
        if (!step.Next())
            return opened;
        int playStatus = 0, wndNo = 0, channel = 0, streamType = 0;
        const char *devId = wnd->Attribute("DevID");
        if (!IntAttribute(wnd, "PlayStatus", &playStatus) || !IntAttribute(wnd, "WndNo", &wndNo) || !devId ||
            !IntAttribute(wnd, "ChannelNo", &channel) || !IntAttribute(wnd, "RealPlayType", &streamType))
            continue;
        if (playStatus != 1 || wndNo < 0 || wndNo >= MaxPanes)
            continue;
        bool idOk = false;
        const long deviceId = long(QByteArray(devId).trimmed().toULong(&idOk));
        if (!idOk || !DeviceKnown(deviceId))
            continue;
        DecodeFacts facts;
        int flag = 0;
        facts.roi = IntAttribute(wnd, "ROI", &flag) && flag != 0;
        flag = 0;
        facts.svac = IntAttribute(wnd, "supportSVAC", &flag) && flag != 0;
        if (!IntAttribute(wnd, "ShowType", &facts.showType))
            facts.showType = 0;
        const char *password = wnd->Attribute("DECPW");
        facts.password = DecipherPassword(QByteArray(password ? password : ""));
        StoreDecodeInfo(int(deviceId), channel, facts);
        CDeviceHandle::GetInstance()->OpenVideo(deviceId, channel, streamType, wndNo, LivePane, 1, 0, 0, 0);
        if (restored)
            restored->insert(wndNo, Row{wndNo, streamType, deviceId, channel});
        ++opened;
    }

    if (planWanted)
        StartTour(FieldText(projName));
    return opened;
}

} // namespace PreviewFile

namespace {

// Left beside the layout by a save that failed, removed by one that got through: the next start tells the
// user of a layout the close could not save. The close's notice itself is kept in a file on the same disk,
// which a full disk has no room for; an empty file takes none (a name and an inode, which a disk out of
// blocks still has), and removing it takes none either. At a close the layout is kept elsewhere where it
// can be (KeptChanges), and the mark is left only where it cannot.
QString LayoutPath(const QString &folder)
{
    return folder + QStringLiteral("/preview.xml");
}

} // namespace

void CMainWidget::SavePreview()
{
    CDataManager *dm = CDataManager::GetInstance();
    // A layout never restored is the user's as stored: the panes of this run would write an empty one over it.
    if (!dm->m_settings.recoverPreview || dm->GetUserFolder().isEmpty() || m_previewLeftStored)
        return;
    // A damaged file on the way is set aside and told by SetStoredFileAside;
    // a layout that could not be written is told (at the next start when
    // this is the close, also when its notice could not be kept).
    const QString path = LayoutPath(dm->GetUserFolder());
    std::string printed;
    if (PreviewFile::Write(path, m_restoredPanes, nullptr, &printed)) {
        KeptChanges::Drop(path);
        KeptChanges::TakeLost(path);
        return;
    }
    // A layout the user may not write is left as it is, told once by its save: nothing is kept for a later
    // start, which shows the file's own layout.
    if (SaveRefusalOf(LastSaveError()) == SaveRefusal::MadeReadOnly) {
        KeptChanges::Drop(path);
        return;
    }
    if (!StoredNotices::Closing()) {
        KeptChanges::MarkLost(path);
        StoredNotices::Post(CInitLanguage::Translate(QStringLiteral("Tip.The pane layout could not be saved.")));
        return;
    }
    // The close saves more than once (its first step, the end of the loop): kept and told once.
    if (printed == m_layoutKeptAtClose)
        return;
    m_layoutKeptAtClose = printed;
    const QString text = CInitLanguage::Translate(
        KeptChanges::KeepOrMarkLost(path, QByteArray::fromStdString(printed))
            ? QStringLiteral("Tip.The pane layout could not be saved at the close. It is kept and opened at the next start.")
            : QStringLiteral("Tip.The pane layout could not be saved at the close, nor kept anywhere."));
    m_closeTold << text;
    StoredNotices::Post(text);
}

void CMainWidget::RestorePreview()
{
    CDataManager *dm = CDataManager::GetInstance();
    if (dm->GetUserFolder().isEmpty())
        return;
    // A save the program did not live to finish (killed during its close) left its temporary file beside the
    // layout; no other copy is saving it now.
    RemoveStaleSaveFiles(QFile::encodeName(dm->GetUserFolder() + QStringLiteral("/preview.xml")).toStdString());
    const QString path = LayoutPath(dm->GetUserFolder());
    // The last close could not save the layout: told once, the mark gone once the notice is shown or kept.
    if (KeptChanges::IsLost(path)) {
        StoredNotices::PostWhileTrue(
            CInitLanguage::Translate(QStringLiteral("Tip.The pane layout could not be saved at the last close.")),
            [] { return true; }, [path] { KeptChanges::TakeLost(path); }, false);
    }
    // The layout the last close kept elsewhere is written through the store's save, and opened; one that still
    // cannot be written is opened from where it is kept, and stays kept.
    QString readFrom = path;
    QByteArray kept;
    if (KeptChanges::Read(path, &kept)) {
        const std::string target = QFile::encodeName(path).toStdString();
        // Written, or never to be (a layout the user may not write is shown as it is): the kept copy goes.
        if (ReplaceStoredFile(kept.toStdString(), target, PreviewFile::IsDamaged(path))
            || SaveRefusalOf(LastSaveError()) == SaveRefusal::MadeReadOnly)
            KeptChanges::Drop(path);
        else
            readFrom = KeptChanges::KeptFile(path);
    }
    if (!dm->m_settings.recoverPreview)
        return;
    // A start a termination signal ended opens no panes only for the close to shut them.
    if (CTerminationSignals::Requested()) {
        OutputDebugText(QStringLiteral("start: the layout is not restored, a termination signal came"));
        m_previewLeftStored = true;
        return;
    }
    m_restoredPanes.clear();
    const bool damaged = readFrom == path && PreviewFile::IsDamaged(path);
    const int opened = PreviewFile::Read(readFrom, [this](int count) {
        // Through the side panel, which hands it to the live page.
        if (m_sideOption)
            m_sideOption->EmitChangeWndNum(count);
        else
            slot_changeWndNum(count);
    }, &m_restoredPanes);
    // Which layout the start showed (the file, or a change kept for it elsewhere), for whoever checks a start.
    OutputDebugText(QStringLiteral("start: the layout read from %1: %2 panes opened").arg(readFrom).arg(opened));
    // A restore a termination signal cut short (or that it came right after) leaves the stored layout as it is,
    // as a window cut short does: this run's panes are not the user's whole layout.
    if (CTerminationSignals::Requested()) {
        OutputDebugText(QStringLiteral("start: the layout's restore cut short by a termination signal"));
        m_previewLeftStored = true;
        return;
    }
    // Kept for the user before anything is written over it (SetStoredFileAside tells the user); the panes
    // it still named are open. Once the copy is safe the damaged file goes, so that the next save does not
    // keep it a second time.
    if (damaged) {
        const QByteArray file = QFile::encodeName(path);
        if (!SetStoredFileAside(file.toStdString()).empty())
            QFile::remove(path);
    }
}

void CMainWidget::ForgetRestoredPane(int pane)
{
    m_restoredPanes.remove(pane);
}

void CMainWidget::ExchangeRestoredPanes(int a, int b)
{
    if (a == b)
        return;
    const bool hadA = m_restoredPanes.contains(a);
    const bool hadB = m_restoredPanes.contains(b);
    PreviewFile::Row fromA = m_restoredPanes.take(a);
    PreviewFile::Row fromB = m_restoredPanes.take(b);
    if (hadA) {
        fromA.wndNo = b;
        m_restoredPanes.insert(b, fromA);
    }
    if (hadB) {
        fromB.wndNo = a;
        m_restoredPanes.insert(a, fromB);
    }
}

void CMainWidget::NotePaneShows(int pane, long deviceId, int channel)
{
    const auto it = m_restoredPanes.constFind(pane);
    if (it != m_restoredPanes.constEnd() && (it->deviceId != deviceId || it->channel != channel))
        m_restoredPanes.remove(pane);
}

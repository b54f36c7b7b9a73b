/*
 * Turns one target of pane, device and channel into request records, posts them and recognises
 * their answers; static helpers serve the dialogs' name edits, stored presets and tables.
 * SetTarget has to run first, because Build stamps those three values into each record and
 * IsOwnAnswer later compares the same three. Preset and TourPoint start from Build and fill in
 * their own parameters. The finished record goes to Post directly, or to PostIfLive, which drops
 * it unless the pane shows live video.
 */
#include "ptzrequest.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "hub/commandpost.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

#include <mutex>

void CPtzRequest::SetTarget(int pane, int deviceId, int channel)
{
    m_pane = pane;
    m_deviceId = deviceId;
    m_channel = channel;
}

QByteArray CPtzRequest::Key() const
{
    return CDataManager::ChannelKey(m_deviceId, m_channel);
}

MdlMessage CPtzRequest::Build(int code) const
{
    // Starting from zeros means a parameter that a caller doesn't fill is sent as 0, not as
    // leftover memory.
    MdlMessage record = MdlZeroed();
    record.code = code;
    record.kind = MDL_KIND_REQUEST;
    record.param[MDL_PARAM_CHANNEL] = m_channel;
    record.param[MDL_PARAM_DEVICE] = m_deviceId;
    record.parkId = m_pane;
    return record;
}

MdlMessage CPtzRequest::Preset(int code, int presetNo, const QString &name, int speed, int dwell) const
{
    MdlMessage record = Build(code);
    record.param[1] = speed;
    record.param[2] = dwell;
    // Slot 7 is the preset number here, but in a TourPoint record it is the dwell time and the
    // preset number sits in slot 2, so the two layouts can't be mixed.
    record.param[7] = presetNo;
    MdlSetText(record.text1, PresetNameBytes(name.isEmpty() ? QString::number(presetNo) : name));
    return record;
}

MdlMessage CPtzRequest::TourPoint(int code, int tour, int presetNo, int dwell, int speed, int pointIndex) const
{
    MdlMessage record = Build(code);
    record.param[1] = tour;
    record.param[2] = presetNo;
    record.param[7] = dwell;
    record.param[8] = speed;
    record.param[9] = pointIndex;
    return record;
}

bool CPtzRequest::PaneShowsLive() const
{
    CAppContext *context = CAppContext::GetInstance();
    // The lock spans both the lookup and the read of the state, so the pane pointer is not used
    // after the lock is gone.
    std::lock_guard<std::recursive_mutex> lock(*context->PaneMutex());
    const CPlayWndInfo *pane = context->GetLivePane(m_pane);
    return pane && pane->state == 1;
}

bool CPtzRequest::PostIfLive(const MdlMessage &record) const
{
    if (!PaneShowsLive())
        return false;
    Post(record);
    return true;
}

void CPtzRequest::Post(const MdlMessage &record) const
{
    if (m_poster)
        m_poster(record);
    else
        CCommandPost::PostCommand(record);
}

bool CPtzRequest::IsOwnAnswer(const MdlMessage &request, const MdlMessage &response) const
{
    // The target is compared as it is now: after SetTarget moves to another channel, a late answer
    // for the former one fails the test.
    return response.result == 0 && request.parkId == m_pane && request.param[MDL_PARAM_DEVICE] == m_deviceId &&
           request.param[MDL_PARAM_CHANNEL] == m_channel;
}

int CPtzRequest::DeviceFactory(int deviceId)
{
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(deviceId);
    if (!device)
        return -1;
    const int factory = device->DevFac;
    // The factory code is copied out first, since the record must not be touched after its
    // reference is given back.
    device->Release();
    return factory;
}

QByteArray CPtzRequest::PresetNameBytes(const QString &name)
{
    QByteArray out;
    const QVector<uint> codePoints = name.toUcs4();
    for (uint codePoint : codePoints) {
        const QByteArray one = QString::fromUcs4(&codePoint, 1).toUtf8();
        // Whole characters are added until the next would pass 31 bytes. Eleven characters of 3
        // bytes each stop at ten: 30 bytes fit, 33 would not.
        if (out.size() + one.size() > PRESET_NAME_BYTES)
            break;
        out += one;
    }
    return out;
}

void CPtzRequest::LimitNameEdit(QLineEdit *edit)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString &text) {
        const QByteArray fitting = PresetNameBytes(text);
        // Equal sizes mean nothing was cut. This also ends the recursion, as the setText below
        // emits textChanged again with text that now fits.
        if (fitting.size() == text.toUtf8().size())
            return;
        const int cursor = edit->cursorPosition();
        const QString cut = QString::fromUtf8(fitting);
        edit->setText(cut);
        // setText moves the cursor to the end, so the old position is put back, limited to the
        // shortened text.
        edit->setCursorPosition(qMin(cursor, cut.size()));
    });
}

QString CPtzRequest::PresetName(const PTZ_PRESET_INFO &preset)
{
    const char *name = reinterpret_cast<const char *>(preset.byRest);
    // The bounded length keeps the read inside the field even when no terminating zero is found.
    return QString::fromUtf8(name, int(qstrnlen(name, sizeof preset.byRest)));
}

void CPtzRequest::SetUpTable(QTableWidget *table, const QStringList &headerKeys, const QList<int> &widths)
{
    table->setColumnCount(headerKeys.size());
    QStringList headers;
    for (const QString &key : headerKeys)
        headers << CInitLanguage::Translate(key);
    table->setHorizontalHeaderLabels(headers);
    // The shorter list ends the loop, so columns without a given width keep the default one.
    for (int i = 0; i < widths.size() && i < headerKeys.size(); ++i)
        table->setColumnWidth(i, widths.at(i));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget{alternate-background-color: rgb(223,223,225);background: rgb(239,239,241);}"));
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->setContextMenuPolicy(Qt::NoContextMenu);
}

void CPtzRequest::SetCell(QTableWidget *table, int row, int column, const QString &text)
{
    table->setItem(row, column, new QTableWidgetItem(text));
}

bool CPtzRequest::CellNumber(const QTableWidget *table, int row, int column, int *out)
{
    // A missing item leaves *out untouched; text that is not a number reads as 0.
    const QTableWidgetItem *item = table->item(row, column);
    if (!item)
        return false;
    *out = item->text().toInt();
    return true;
}

void CPtzRequest::RemoveRows(QTableWidget *table, int column, int number)
{
    // Going from the bottom up, a removal shifts only rows that were already checked.
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        int value = 0;
        if (CellNumber(table, row, column, &value) && value == number)
            table->removeRow(row);
    }
}

void CPtzRequest::SetSpeedAndDwell(PTZ_PRESET_INFO *point, int speed, int dwell)
{
    uint8_t *bytes = reinterpret_cast<uint8_t *>(point);
    // Only the low byte survives: a speed of 300 is stored as 44.
    bytes[3] = uint8_t(speed);
    bytes[4] = uint8_t(dwell);
}

#ifndef PTZREQUEST_H
#define PTZREQUEST_H

#include "data/runtimerecords.h"
#include "hub/mdlmessage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;
class QTableWidget;

// The part the two PTZ set-up dialogs share: the pane, device and channel they work for, the request records
// they post for it (preset and tour codes 252-258), and the test that tells their own answers from others'.
//
// A request is a zeroed record of kind 0 with the channel at +16, the device id at +40 and the pane index at +568;
// the configuration module leaves +568 alone, so an answer comes back together with the request that names the
// pane. Requests go through the command path unless a poster is set (tests).
class CPtzRequest
{
public:
    typedef std::function<void(const MdlMessage &record)> Poster;
    // The preset record's name field holds 31 bytes and a terminating zero.
    enum { PRESET_NAME_BYTES = 31 };
    // The codes of the scan and pattern buttons; the PTZ panel sends them as actions (request 261).
    enum { SCAN_SET_LEFT = 42, SCAN_SET_RIGHT = 43, PATTERN_START = 46, PATTERN_STOP = 47 };

    void SetPoster(Poster poster) { m_poster = std::move(poster); }
    void SetTarget(int pane, int deviceId, int channel);
    int Pane() const { return m_pane; }
    int DeviceId() const { return m_deviceId; }
    int Channel() const { return m_channel; }
    // The key of the data store's PTZ tables for the target.
    QByteArray Key() const;

    MdlMessage Build(int code) const;
    // 253 or 254: the name, or the number in decimal when the name is empty, cut to what the preset holds.
    MdlMessage Preset(int code, int presetNo, const QString &name, int speed = 0, int dwell = 0) const;
    // 256 or 257 for a point of the tour; 258 (clear) with the tour alone.
    MdlMessage TourPoint(int code, int tour, int presetNo, int dwell, int speed, int pointIndex) const;

    // True when the target pane exists and shows live video: the buttons post nothing otherwise.
    bool PaneShowsLive() const;
    // Posts when the pane shows live video; false when it did not.
    bool PostIfLive(const MdlMessage &record) const;
    void Post(const MdlMessage &record) const;

    // A successful answer to a request of this target.
    bool IsOwnAnswer(const MdlMessage &request, const MdlMessage &response) const;

    // The device's factory code, -1 when it is not stored.
    static int DeviceFactory(int deviceId);
    // The longest start of the name that fits the preset record in UTF-8 without splitting a character.
    static QByteArray PresetNameBytes(const QString &name);
    // Keeps the edit's text within PRESET_NAME_BYTES as it is typed or pasted.
    static void LimitNameEdit(QLineEdit *edit);
    // The zero-terminated UTF-8 name of a stored preset (bytes 5-36).
    static QString PresetName(const PTZ_PRESET_INFO &preset);
    // A preset or tour point keeps its speed in byte 3 and its dwell time in byte 4 (the store's field names
    // for these bytes say otherwise); values are kept as their low byte.
    static int Speed(const PTZ_PRESET_INFO &point) { return reinterpret_cast<const uint8_t *>(&point)[3]; }
    static int Dwell(const PTZ_PRESET_INFO &point) { return reinterpret_cast<const uint8_t *>(&point)[4]; }
    static void SetSpeedAndDwell(PTZ_PRESET_INFO *point, int speed, int dwell);
    // A read-only, whole-row table with the dialogs' look; header texts translated from the keys.
    static void SetUpTable(QTableWidget *table, const QStringList &headerKeys, const QList<int> &widths);
    // Sets a cell's text, creating the item.
    static void SetCell(QTableWidget *table, int row, int column, const QString &text);
    // The number in a cell; false when the cell is missing.
    static bool CellNumber(const QTableWidget *table, int row, int column, int *out);
    // Removes every row whose cell in that column holds the number.
    static void RemoveRows(QTableWidget *table, int column, int number);

private:
    Poster m_poster;
    int m_pane = -1;
    int m_deviceId = 0;
    int m_channel = 0;
};

#endif

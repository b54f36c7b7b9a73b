#ifndef PTZTABLES_H
#define PTZTABLES_H

// The current copy of each PTZ channel's presets and cruises, read from the
// device once and edited by the PTZ panel. Records are kept exactly as the
// device gives them; only the preset number (byte 2) is looked at.
//
// A channel key present in a table means the data were read already, even
// when its list is empty. Each table has its own mutex; no accessor takes
// both, and the list replacements hold theirs for the whole replacement, so
// no reader sees a half-replaced list. Lookups hand out copies.
//
// Counts taken from blocks that devices fill are bounded by what the blocks
// hold: 256 presets, 32 cruises, 64 points a cruise; negative counts read as 0.

#include "runtimerecords.h"

#include <QByteArray>

#include <map>
#include <mutex>
#include <vector>

class CPtzTables
{
public:
    CPtzTables() = default;
    CPtzTables(const CPtzTables &) = delete;
    CPtzTables &operator=(const CPtzTables &) = delete;

    // ---- Presets ----
    bool HasPtzPresets(const QByteArray &key);
    bool GetPtzPresetList(const QByteArray &key, PtzPresetList *out);
    // A copy of the stored preset with that number; false when there is none.
    bool FindPtzPreset(const QByteArray &key, int presetNo, PTZ_PRESET_INFO *out);
    void SetPtzPreset(const QByteArray &key, const PTZ_PRESET_INFO &preset);
    void SetPtzPresetList(const QByteArray &key, const PtzPresetList &list);
    void DeletePtzPreset(const QByteArray &key, const PTZ_PRESET_INFO &preset);
    void UpdatePtzPresetSettings(const QByteArray &key, const PTZ_PRESET_INFO &preset);
    void FreeAllPresets();

    // ---- Cruises ----
    bool HasPtzCruises(const QByteArray &key);
    // Copies the cruise's points to their list positions in out (at most 64)
    // and raises out's point count by one per copied point.
    void GetCruiseInfo(const QByteArray &key, int cruiseNo, PTZ_CRUISE_INFO *out);
    // Copies of the cruise's points; their number, 0 when absent.
    int GetCruisePoints(const QByteArray &key, int cruiseNo, std::vector<PTZ_PRESET_INFO> *out);
    void AddCruisePoint(const QByteArray &key, const PtzCruisePoint &entry);
    void SetCruiseList(const QByteArray &key, const PtzCruiseList &list);
    // index -1: the first point with the entry's preset number; else the point
    // at that position.
    void DeleteCruisePoint(const QByteArray &key, const PtzCruisePoint &entry, int index);
    void RemovePresetFromCruises(const QByteArray &key, const PTZ_PRESET_INFO &preset);
    void DeleteCruise(const QByteArray &key, int cruiseNo);
    void ClearCruises(const QByteArray &key);
    void FreeAllCruises();

private:
    typedef std::vector<PTZ_PRESET_INFO> PointList;
    typedef std::map<int, PointList> CruiseMap;

    void SetPresetLocked(PointList &list, const PTZ_PRESET_INFO &preset);

    std::mutex m_presetMutex;
    std::map<QByteArray, PointList> m_presets;

    std::mutex m_cruiseMutex;
    std::map<QByteArray, CruiseMap> m_cruises;
};

#endif

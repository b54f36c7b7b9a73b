/*
 * Keeps presets and cruises in two maps, each under its own mutex, keyed by a byte string for the
 * channel. Data enter as blocks with a count or as single records, are stored in vectors, and
 * leave as copies, so no reference into a table outlives its lock. Within a preset list a number
 * occurs once, while a cruise may hold the same number many times because its order matters.
 * Removing a preset does not touch the cruises: RemovePresetFromCruises does that as a separate
 * call.
 */
#include "ptztables.h"

#include <algorithm>
#include <cstring>

namespace {

// Limits a count read from a block to 0..max before it is used as a loop bound: with max 32, -5
// gives 0 and 40 gives 32.
int Bounded(int32_t count, int max)
{
    return count < 0 ? 0 : (count > max ? max : count);
}

bool SameNumber(const PTZ_PRESET_INFO &a, const PTZ_PRESET_INFO &b)
{
    return a.byPresetNo == b.byPresetNo;
}

} // namespace

// ---- presets ----

bool CPtzTables::HasPtzPresets(const QByteArray &key)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    return m_presets.count(key) != 0;
}

// False means the key is absent, while an empty stored list gives true and nCount 0. With a null
// out the call only tests the key. Entries of out beyond nCount keep their old contents.
bool CPtzTables::GetPtzPresetList(const QByteArray &key, PtzPresetList *out)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    auto it = m_presets.find(key);
    if (it == m_presets.end())
        return false;
    if (out) {
        const int count = std::min(int(it->second.size()), int(PTZ_MAX_PRESETS));
        out->nCount = count;
        std::copy(it->second.begin(), it->second.begin() + count, out->presets);
    }
    return true;
}

bool CPtzTables::FindPtzPreset(const QByteArray &key, int presetNo, PTZ_PRESET_INFO *out)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    auto it = m_presets.find(key);
    if (it == m_presets.end())
        return false;
    for (const PTZ_PRESET_INFO &p : it->second) {
        if (p.byPresetNo == presetNo) {
            if (out)
                *out = p;
            return true;
        }
    }
    return false;
}

// The caller must hold m_presetMutex, which is not recursive. A known number is overwritten in
// place and keeps its position; a new one goes to the end. This keeps numbers unique, and as a
// number is one byte, a list cannot exceed 256 entries.
void CPtzTables::SetPresetLocked(PointList &list, const PTZ_PRESET_INFO &preset)
{
    for (PTZ_PRESET_INFO &p : list) {
        if (SameNumber(p, preset)) {
            p = preset;
            return;
        }
    }
    list.push_back(preset);
}

void CPtzTables::SetPtzPreset(const QByteArray &key, const PTZ_PRESET_INFO &preset)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    SetPresetLocked(m_presets[key], preset);
}

// Merges by number: with 1 and 2 stored, a list of 2 and 3 leaves 1, the new 2, and 3.
void CPtzTables::SetPtzPresetList(const QByteArray &key, const PtzPresetList &list)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    // The subscript creates the key even when the list is empty, and this is what makes
    // HasPtzPresets report the channel as read.
    PointList &stored = m_presets[key];
    const int count = Bounded(list.nCount, PTZ_MAX_PRESETS);
    for (int i = 0; i < count; ++i)
        SetPresetLocked(stored, list.presets[i]);
}

void CPtzTables::DeletePtzPreset(const QByteArray &key, const PTZ_PRESET_INFO &preset)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    auto it = m_presets.find(key);
    if (it == m_presets.end())
        return;
    // The key stays when the last preset goes, so the channel still counts as read.
    PointList &list = it->second;
    auto p = std::find_if(list.begin(), list.end(), [&](const PTZ_PRESET_INFO &s) { return SameNumber(s, preset); });
    if (p != list.end())
        list.erase(p);
}

// Changes only the dwell and speed bytes of a stored preset, so the rest of the device's record
// survives. An unknown key or number changes nothing and adds nothing.
void CPtzTables::UpdatePtzPresetSettings(const QByteArray &key, const PTZ_PRESET_INFO &preset)
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    auto it = m_presets.find(key);
    if (it == m_presets.end())
        return;
    for (PTZ_PRESET_INFO &p : it->second) {
        if (SameNumber(p, preset)) {
            p.byDwell = preset.byDwell;
            p.bySpeed = preset.bySpeed;
        }
    }
}

void CPtzTables::FreeAllPresets()
{
    std::lock_guard<std::mutex> lock(m_presetMutex);
    m_presets.clear();
}

// ---- cruises ----

bool CPtzTables::HasPtzCruises(const QByteArray &key)
{
    std::lock_guard<std::mutex> lock(m_cruiseMutex);
    return m_cruises.count(key) != 0;
}

void CPtzTables::GetCruiseInfo(const QByteArray &key, int cruiseNo, PTZ_CRUISE_INFO *out)
{
    if (!out)
        return;
    std::lock_guard<std::mutex> lock(m_cruiseMutex);
    auto it = m_cruises.find(key);
    if (it == m_cruises.end())
        return;
    auto cruise = it->second.find(cruiseNo);
    if (cruise == it->second.end())
        return;
    const PointList &points = cruise->second;
    for (size_t i = 0; i < points.size() && i < size_t(PTZ_MAX_CRUISE_POINTS); ++i) {
        out->points[i] = points[i];
        ++out->wPointCount;
    }
}

// Unlike GetCruiseInfo, this copies the whole list without the 64-point limit. When the cruise is
// absent, out keeps its old contents.
int CPtzTables::GetCruisePoints(const QByteArray &key, int cruiseNo, std::vector<PTZ_PRESET_INFO> *out)
{
    std::lock_guard<std::mutex> lock(m_cruiseMutex);
    auto it = m_cruises.find(key);
    if (it == m_cruises.end())
        return 0;
    auto cruise = it->second.find(cruiseNo);
    if (cruise == it->second.end())
        return 0;
    if (out)
        *out = cruise->second;
    return int(cruise->second.size());
}

void CPtzTables::AddCruisePoint(const QByteArray &key, const PtzCruisePoint &entry)
{
    std::lock_guard<std::mutex> lock(m_cruiseMutex);
    // Creates the channel and the cruise when needed, and appends without looking for duplicates,
    // since a cruise may visit one preset repeatedly.
    m_cruises[key][entry.wCruiseNo].push_back(entry.point);
}

void CPtzTables::SetCruiseList(const QByteArray &key, const PtzCruiseList &list)
{
    std::lock_guard<std::mutex> lock(m_cruiseMutex);
    CruiseMap &cruises = m_cruises[key];
    // The old cruises go first, because the points below are appended. An empty list leaves the
    // key with no cruises, which still counts as read.
    cruises.clear();
    const int count = Bounded(list.nCount, PTZ_MAX_CRUISES);
    for (int i = 0; i < count; ++i) {
        const PTZ_CRUISE_INFO &group = list.cruises[i];
        // The point count is unsigned, so only its upper end needs a limit. Groups that repeat a
        // cruise number are joined in order, and a group without points creates no cruise.
        const int points = std::min(int(group.wPointCount), int(PTZ_MAX_CRUISE_POINTS));
        for (int j = 0; j < points; ++j)
            cruises[group.wCruiseNo].push_back(group.points[j]);
    }
}

void CPtzTables::DeleteCruisePoint(const QByteArray &key, const PtzCruisePoint &entry, int index)
{
    std::lock_guard<std::mutex> lock(m_cruiseMutex);
    auto it = m_cruises.find(key);
    if (it == m_cruises.end())
        return;
    auto cruise = it->second.find(entry.wCruiseNo);
    if (cruise == it->second.end())
        return;
    PointList &points = cruise->second;
    // The entry's point matters only for -1; other calls go by position. An index below -1 or past
    // the end removes nothing, and a cruise that loses its last point stays as an empty list.
    if (index == -1) {
        auto p = std::find_if(points.begin(), points.end(),
                               [&](const PTZ_PRESET_INFO &s) { return SameNumber(s, entry.point); });
        if (p != points.end())
            points.erase(p);
    } else if (index >= 0 && size_t(index) < points.size()) {
        points.erase(points.begin() + index);
    }
}

void CPtzTables::RemovePresetFromCruises(const QByteArray &key, const PTZ_PRESET_INFO &preset)
{
    std::lock_guard<std::mutex> lock(m_cruiseMutex);
    auto it = m_cruises.find(key);
    if (it == m_cruises.end())
        return;
    for (auto &cruise : it->second) {
        PointList &points = cruise.second;
        // Drops every occurrence of the number and keeps the order of the others: 3, 5, 3, 7
        // without 3 becomes 5, 7.
        points.erase(std::remove_if(points.begin(), points.end(),
                                    [&](const PTZ_PRESET_INFO &s) { return SameNumber(s, preset); }),
                     points.end());
    }
}

void CPtzTables::DeleteCruise(const QByteArray &key, int cruiseNo)
{
    std::lock_guard<std::mutex> lock(m_cruiseMutex);
    auto it = m_cruises.find(key);
    if (it != m_cruises.end())
        it->second.erase(cruiseNo);
}

void CPtzTables::ClearCruises(const QByteArray &key)
{
    std::lock_guard<std::mutex> lock(m_cruiseMutex);
    // Removes the key itself, so HasPtzCruises turns false, whereas DeleteCruise leaves it in
    // place.
    m_cruises.erase(key);
}

void CPtzTables::FreeAllCruises()
{
    std::lock_guard<std::mutex> lock(m_cruiseMutex);
    m_cruises.clear();
}

/*
 * Keeps an on/off state under a mutex and numbers each spell, so that a notice whose turn comes
 * late can tell whether it still holds. Begin and End change the state first, then pass on a
 * notice whose callbacks compare their own spell's number with the current one.
 */
#include "noticespell.h"

#include "storedfile.h"

#include <algorithm>
#include <mutex>

struct CNoticeSpell::State {
    mutable std::mutex mutex;
    bool on = false;
    int spell = 0;     // the number of the last spell begun
    int shownSpell = 0; // the last spell whose beginning was shown
};

CNoticeSpell::CNoticeSpell()
    : m_state(std::make_shared<State>())
{
}

bool CNoticeSpell::Begin(const char *textKey, const std::string &file)
{
    int spell = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->on)
            return false;
        m_state->on = true;
        spell = ++m_state->spell;
    }
    // The callbacks hold the state itself and not this object, which may be gone when they run.
    const std::shared_ptr<State> state = m_state;
    StoredFileStateNotice notice;
    notice.stillTrue = [state, spell] {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->on && state->spell == spell;
    };
    notice.shown = [state, spell] {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Keeps the number from falling when notices are shown out of order: after 3, a late 2
        // leaves 3.
        state->shownSpell = std::max(state->shownSpell, spell);
    };
    // Called with the mutex released, because the callbacks lock it themselves and a std::mutex
    // must not be locked twice by one thread.
    WarnStoredFileState(textKey, file, notice);
    return true;
}

bool CNoticeSpell::End(const char *textKey, const std::string &file)
{
    int spell = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->on)
            return false;
        m_state->on = false;
        spell = m_state->spell;
    }
    const std::shared_ptr<State> state = m_state;
    StoredFileStateNotice notice;
    notice.good = true;
    // News of a spell the user never heard of, or of one a later spell
    // has followed, is no news.
    notice.stillTrue = [state, spell] {
        std::lock_guard<std::mutex> lock(state->mutex);
        // For spell 2 this holds while shownSpell is 2; it fails when that is still 1, or once
        // spell is 3.
        return !state->on && state->spell == spell && state->shownSpell == spell;
    };
    WarnStoredFileState(textKey, file, notice);
    return true;
}

bool CNoticeSpell::On() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->on;
}

#ifndef NOTICESPELL_H
#define NOTICESPELL_H

#include <memory>
#include <string>

// A state the user is told of once each time it begins (a full disk, a
// file that cannot be written), and told of once it has passed, as long as
// he was shown its beginning. A notice still waiting for its turn (another
// box open) when the state has changed again is dropped: the warning once
// the spell is over, the good news once a new spell has begun.
// Thread-safe; the notices outlive the object.
class CNoticeSpell
{
public:
    CNoticeSpell();
    // A spell begins (told with that text key and file); false when one is
    // on already.
    bool Begin(const char *textKey, const std::string &file);
    // The spell ends (told with that key, when its beginning was shown);
    // false when none was on.
    bool End(const char *textKey, const std::string &file);
    bool On() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

#endif

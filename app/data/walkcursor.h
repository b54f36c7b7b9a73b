#ifndef WALKCURSOR_H
#define WALKCURSOR_H

#include <cstddef>

// The position of a First/Next walk over a list held by index. It never
// points at freed memory: a removal shifts it so that the walk goes on with
// the entry after the removed one, and past the end it stays past the end.
class WalkCursor
{
public:
    // Puts the cursor on the first entry; false when the list is empty.
    bool First(size_t count)
    {
        m_pos = 0;
        return count > 0;
    }
    // Moves one on unless already past the end; false when past the end.
    bool Next(size_t count)
    {
        if (m_pos >= static_cast<long>(count)) {
            m_pos = static_cast<long>(count);
            return false;
        }
        ++m_pos;
        return m_pos < static_cast<long>(count);
    }
    // The entry at index was removed from the list.
    void Removed(size_t index)
    {
        if (static_cast<long>(index) <= m_pos)
            --m_pos;
    }
    void Reset() { m_pos = 0; }
    size_t Pos() const { return static_cast<size_t>(m_pos); }

private:
    long m_pos = 0;
};

#endif

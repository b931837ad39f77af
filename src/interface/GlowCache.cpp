/*
 * Keeps glows ordered by last use: find() moves a hit to the front, and insert() adds there,
 * dropping the last entry once capacity is exceeded.
 */
#include "interface/GlowCache.h"

#include <algorithm>

const QImage* GlowCache::find(const Key& key) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&key](const Entry& entry) { return entry.key == key; });
    if (found == m_entries.end())
        return nullptr;
    if (found != m_entries.begin())
        std::rotate(m_entries.begin(), found, found + 1);
    // Use the pointer before the next find() or insert(), which may reorder or drop entries.
    return &m_entries.front().glow;
}

void GlowCache::insert(Key key, QImage glow) {
    m_entries.push_front({std::move(key), std::move(glow)});
    if (m_entries.size() > capacity)
        m_entries.pop_back();
}

#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRgb>

#include <deque>

// The last few glows a view painted, kept so that a shape drawn again as it was (a spinning cursor, a
// bubble that stays, a bobbing cursor) is not blurred again on every frame.
class GlowCache {
public:
    struct Key {
        QPainterPath shape;
        QRgb color = 0;
        qreal radius = 0;
        // Device pixels per unit of the shape.
        qreal scale = 1;

        friend bool operator==(const Key&, const Key&) = default;
    };

    const QImage* find(const Key& key);
    void insert(Key key, QImage glow);

private:
    static constexpr std::size_t capacity = 4;
    struct Entry {
        Key key;
        QImage glow;
    };
    // The most recently used first.
    std::deque<Entry> m_entries;
};

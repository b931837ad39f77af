#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <memory>

class QPainter;

// The content of the overlay's speech bubble laid out at its ideal size: the typed text and, while a
// walkthrough waits for the user's answer, the "done" and "not yet" chips with their keycaps. The
// text never wraps.
class NavigationBubbleLayout {
public:
    struct Chip {
        QString label;
        QStringList keyLabels;
        QRectF frame; // in bubble coordinates
    };

    static constexpr qreal cornerRadius = 10.0;
    static constexpr qreal keycapHeight = 16.0;

    NavigationBubbleLayout(const QString& text, bool showsChips, bool isKorean);

    QSizeF size() const { return m_size; }
    const QList<Chip>& chips() const { return m_chips; }
    QRectF textFrame() const { return m_textFrame; }

    static QFont textFont();
    static QFont chipFont();

    // Draws the content (not the background) with the bubble's top left corner at the origin.
    void paintContent(QPainter& painter) const;

private:
    std::unique_ptr<QTextLayout> m_textLayout;
    QRectF m_textFrame;
    QList<Chip> m_chips;
    QSizeF m_size;
};

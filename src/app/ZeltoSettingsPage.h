#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

// The root of every settings page: a vertical column of sections that scrolls (indicators hidden)
// under the window's transparent title area, where it fades out, and keeps clear of the floating tab
// bar at the bottom. The column is at most 620 points wide and centred; its side padding is 16 points
// on pages narrower than 560 and 24 otherwise.
class ZeltoSettingsPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 20;
    static constexpr int maximumColumnWidth = 620;
    static constexpr int narrowPageWidth = 560;
    static constexpr int topInset = 64;
    static constexpr int bottomInset = 92;
    static constexpr qreal fadeHeight = 56;

    explicit ZeltoSettingsPage(QWidget* parent = nullptr);

    // Appends a piece of content (a section) to the column.
    void addContent(QWidget* content);

    // The page width last measured; 840 until the first measurement.
    int measuredWidth() const { return m_width; }
    int horizontalPadding() const { return m_width < narrowPageWidth ? 16 : 24; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    // The widget holding the column's content, for tests and for pages that scroll to a piece.
    QWidget* column() const { return m_column; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateColumnMargins();

    QScrollArea* m_scrollArea;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    int m_width = 840;
};

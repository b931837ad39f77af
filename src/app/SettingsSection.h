#pragma once

#include <QString>
#include <QWidget>

class AdaptiveLabel;

// One titled group of a settings page: the title in the secondary colour above its card. An empty
// title gives the card alone, without the header and its spacing.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 10;
    static constexpr int titleLeadingPadding = 10;

    SettingsSection(const QString& title, QWidget* content, QWidget* parent = nullptr);

    // The header, or nullptr for an empty title.
    AdaptiveLabel* titleLabel() const { return m_titleLabel; }
    QWidget* content() const { return m_content; }

private:
    AdaptiveLabel* m_titleLabel = nullptr;
    QWidget* m_content;
};

// The section as the pages write it.
SettingsSection* settingsSection(const QString& title, QWidget* content);

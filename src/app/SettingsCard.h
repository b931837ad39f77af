#pragma once

#include <QWidget>

#include <initializer_list>

class QVBoxLayout;

// A rounded card of rows and dividers: a faint fill with a one-point outline, 14 points of side
// padding, and rows stacked without spacing.
class SettingsCard : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 12;
    static constexpr int horizontalPadding = 14;

    explicit SettingsCard(QWidget* parent = nullptr);
    SettingsCard(std::initializer_list<QWidget*> content, QWidget* parent = nullptr);

    void addContent(QWidget* content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
};

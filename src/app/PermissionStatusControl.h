#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class PillButtonLabel;
class QLabel;

// The trailing view of a permission row: "Allowed" while the permission is granted, otherwise an
// "Allow" pill button that runs the row's action. The texts come from the page.
class PermissionStatusControl : public QWidget {
    Q_OBJECT

public:
    // grantedColor: the colour of the granted text; the palette's secondary label colour when none.
    PermissionStatusControl(const QString& grantedText, const QString& allowText,
                            std::function<void()> action, std::optional<QColor> grantedColor = std::nullopt,
                            QWidget* parent = nullptr);

    bool isGranted() const { return m_isGranted; }
    void setGranted(bool granted);

    QLabel* grantedLabel() const { return m_grantedLabel; }
    PillButtonLabel* allowButton() const { return m_allowButton; }

private:
    bool m_isGranted = false;
    QLabel* m_grantedLabel;
    PillButtonLabel* m_allowButton;
};

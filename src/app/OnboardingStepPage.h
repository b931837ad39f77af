#pragma once

#include <QWidget>

class QLabel;

// One step of the first-run onboarding, filling the window: a centred column of the title, the
// subtitle and the step's body (at most 320 points wide), and a footer row over the bottom.
class OnboardingStepPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnSpacing = 24;
    static constexpr int headerSpacing = 10;
    static constexpr int bodyMaximumWidth = 320;
    static constexpr QMargins columnPadding{32, 24, 32, 40};
    static constexpr int footerHeight = 36;
    static constexpr int footerPadding = 24;

    OnboardingStepPage(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* body() const { return m_body; }
    QWidget* footer() const { return m_footer; }

protected:
    // The step's content goes into body() and footer(); overlays are children of the page.
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_column;
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_body;
    QWidget* m_footer;
};

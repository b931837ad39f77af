#pragma once

#include <QAbstractButton>

// The capsule buttons of the onboarding footer, without system chrome: a quiet form, a primary form
// and a highlighted ("welcome") form in the brand yellow with an arrow, which wins over primary. A
// button disabled by itself or its surroundings is drawn at 40 % opacity and ignores presses.
class OnboardingButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int buttonHeight = 36;
    static constexpr int horizontalPadding = 16;
    static constexpr int spacing = 6;
    static constexpr qreal arrowPointSize = 12;
    static constexpr qreal disabledOpacity = 0.4;
    static inline const QString arrowSymbol = QStringLiteral("arrow.right");

    OnboardingButton(const QString& title, bool isPrimary, bool isWelcome, QWidget* parent = nullptr);

    bool isPrimary() const { return m_isPrimary; }
    void setPrimary(bool primary);
    bool isWelcome() const { return m_isWelcome; }
    void setWelcome(bool welcome);

    // The colours of the current form, in the button's appearance.
    QColor textColor() const;
    QColor backgroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isPrimary;
    bool m_isWelcome;
};

#pragma once

#include <QAbstractButton>

class UserDefaults;

// The white "Continue with Google" capsule of the onboarding: our neutral G mark and the text, in the
// interface language. While a sign-in runs it reads "Signing in…" and ignores presses, without a
// dimming of its own.
class GoogleSignInButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int widestWidth = 260;
    static constexpr int buttonHeight = 40;
    static constexpr int logoSize = 18;
    static constexpr int spacing = 8;
    static inline const QString logoPath = QStringLiteral(":/images/google-logo.svg");

    explicit GoogleSignInButton(UserDefaults& defaults, bool isSigningIn = false, QWidget* parent = nullptr);

    bool isSigningIn() const { return m_isSigningIn; }
    void setSigningIn(bool signingIn);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateTitle();

    UserDefaults& m_defaults;
    bool m_isSigningIn;
};

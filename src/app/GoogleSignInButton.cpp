/*
 * Draws a white capsule with a logo and a title centred together as one group, and switches
 * between an idle and a signing-in state. The constructor and setSigningIn both go through
 * updateTitle, which derives the enabled state and the localized text from the flag. Painting and
 * the minimum size measure that current text, so they follow the state and the language it was set
 * in.
 */
#include "app/GoogleSignInButton.h"

#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"
#include "interface/PointerCursorView.h"
#include "shared/Language.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

GoogleSignInButton::GoogleSignInButton(UserDefaults& defaults, bool isSigningIn, QWidget* parent)
    : QAbstractButton(parent)
    , m_defaults(defaults)
    , m_isSigningIn(isSigningIn) {
    setFont(SettingsShapes::systemFont(14, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMaximumWidth(widestWidth);
    PointerCursorView::attach(*this);
    updateTitle();
}

void GoogleSignInButton::setSigningIn(bool signingIn) {
    m_isSigningIn = signingIn;
    updateTitle();
}

void GoogleSignInButton::updateTitle() {
    // Disabling is what blocks presses during a sign-in; paintEvent does not look at the enabled
    // state, so the colours stay the same.
    setEnabled(!m_isSigningIn);
    setText(m_isSigningIn ? localized(m_defaults, QStringLiteral("로그인 중…"), QStringLiteral("Signing in…"))
                          : localized(m_defaults, QStringLiteral("Google로 계속하기"),
                                      QStringLiteral("Continue with Google")));
    update();
}

QSize GoogleSignInButton::sizeHint() const {
    return {widestWidth, buttonHeight};
}

QSize GoogleSignInButton::minimumSizeHint() const {
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    // Rounded up so the text is not cut: a title 150.2 wide gives 18 + 8 + 150.2 = 176.2, hence
    // 177.
    return {int(std::ceil(logoSize + spacing + textWidth)), buttonHeight};
}

void GoogleSignInButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.8);
    SettingsShapes::fillAndOutlineCapsule(painter, QRectF(rect()), Qt::white,
                                          SettingsPalette::cardBorder.resolve(*this));

    const QFontMetricsF metrics(font());
    const qreal textWidth = metrics.horizontalAdvance(text());
    // With a width of 260 and a title 150 wide, the group takes 176, so the logo starts at 42 and
    // the text at 68.
    const qreal left = (width() - (logoSize + spacing + textWidth)) / 2;
    QSvgRenderer logo(logoPath);
    logo.render(&painter, QRectF(left, (buttonHeight - logoSize) / 2.0, logoSize, logoSize));
    painter.setFont(font());
    painter.setPen(Qt::black);
    painter.drawText(QRectF(left + logoSize + spacing, 0, textWidth + 1, buttonHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

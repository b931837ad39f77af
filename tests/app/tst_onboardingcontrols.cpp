// The onboarding's buttons and its guide cursor, which animates only while on screen and stands still
// while the desktop asks for less motion.
#include "FakeClock.h"
#include "FakeDesktopAppearance.h"
#include "TestSupport.h"
#include "app/GoogleSignInButton.h"
#include "app/OnboardingButton.h"
#include "app/OnboardingGuideCursor.h"
#include "app/SettingsPalette.h"
#include "interface/BrandColors.h"
#include "shared/DefaultsKeys.h"
#include "shared/Language.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

// DrawChildren is passed without DrawWindowBackground, so pixels the control leaves untouched keep
// alpha 0 and the tests can read its own opacity. The transparent fill must come first, since a
// new QImage holds undefined pixels.
QImage paintedAlone(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A dark window holding one control, shown.
struct Stage {
    // The window lives inside the Stage and becomes the parent of what place() receives, so
    // controls created with new are deleted with it and the tests never delete them.
    QWidget window;
    Stage() {
        window.setPalette(SettingsPalette::darkAppearance());
        window.resize(400, 160);
    }
    // Reparents before reading sizeHint(), so that the hint is taken once the control belongs to
    // the dark window and can inherit from it. Returns the same pointer with its concrete type,
    // which lets a test create and place in one expression.
    template <typename Control> Control* place(Control* control) {
        control->setParent(&window);
        control->move(10, 10);
        control->resize(control->sizeHint());
        return control;
    }
    void show() {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one with the same name plus
// _data, so the two must be renamed together. The class has no fields: the tests build their own
// stage, clock and settings, and nothing carries over from one row to the next.
class OnboardingControlsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A loop cancelled by its view's destruction ends on the next turn of the event loop.
    void cleanup() { QCoreApplication::processEvents(); }

    void onboardingButtonForms_data();
    void onboardingButtonForms();
    void disabledOnboardingButtonIsFadedAndIgnoresPresses();
    void googleButtonTexts_data();
    void googleButtonTexts();
    void googleButtonWhileSigningInIgnoresPressesWithoutDimming();
    void guideCursorTypesHoldsFadesAndRetypes_data();
    void guideCursorTypesHoldsFadesAndRetypes();
    void guideCursorStopsOffScreenAndRestartsOnReturn();
    void guideCursorFollowsReducedMotionLive();
};

void OnboardingControlsTest::onboardingButtonForms_data() {
    QTest::addColumn<bool>("isPrimary");
    QTest::addColumn<bool>("isWelcome");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    const QPalette dark = SettingsPalette::darkAppearance();
    QColor primaryTenth = SettingsPalette::primary(dark);
    // The alpha is scaled rather than set, because the primary colour may itself be translucent:
    // an alpha of 0.5 would become 0.05 here, not 0.10.
    primaryTenth.setAlphaF(primaryTenth.alphaF() * 0.10f);
    QColor primaryFour = SettingsPalette::primary(dark);
    primaryFour.setAlphaF(primaryFour.alphaF() * 0.04f);
    QTest::newRow("quiet") << false << false << SettingsPalette::secondaryLabel.resolve(dark) << primaryFour;
    QTest::newRow("primary") << true << false << SettingsPalette::primary(dark) << primaryTenth;
    QTest::newRow("welcome") << false << true << BrandColors::brandBlack() << BrandColors::brandYellow();
    // Both flags are set and the expected colours are those of the plain welcome row, which fixes
    // the precedence between the two forms.
    QTest::newRow("welcome wins over primary")
        << true << true << BrandColors::brandBlack() << BrandColors::brandYellow();
}

void OnboardingControlsTest::onboardingButtonForms() {
    QFETCH(bool, isPrimary);
    QFETCH(bool, isWelcome);
    QFETCH(QColor, text);
    QFETCH(QColor, background);
    Stage stage;
    auto* button = stage.place(new OnboardingButton(QStringLiteral("Get started"), isPrimary, isWelcome));
    // Compared through rgba(), that is at 8 bits per channel, so tiny differences in QColor's
    // finer internal values, such as those left by the alpha scaling, do not fail the test.
    QCOMPARE(button->textColor().rgba(), text.rgba());
    QCOMPARE(button->backgroundColor().rgba(), background.rgba());
    QCOMPARE(button->sizeHint().height(), 36);
    const qreal textWidth = QFontMetricsF(button->font()).horizontalAdvance(button->text());
    // Text widths are fractional while a size hint is whole pixels, hence the rounding up. This is
    // the width without an arrow; only the welcome rows may exceed it.
    const int plainWidth = int(std::ceil(textWidth + 32));
    // The arrow (and its 6 points of spacing) only in the highlighted form.
    QCOMPARE(button->sizeHint().width() > plainWidth, isWelcome);
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);

    QSignalSpy pressed(button, &QAbstractButton::clicked);
    stage.show();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(pressed.count(), 1);
}

void OnboardingControlsTest::disabledOnboardingButtonIsFadedAndIgnoresPresses() {
    Stage stage;
    // The button is a child of this intermediate widget, so that disabling the footer reaches it
    // through Qt's inherited enabled state without setEnabled() being called on the button.
    auto* footer = new QWidget(&stage.window);
    footer->resize(300, 60);
    auto* button = new OnboardingButton(QStringLiteral("Get started"), true, true, footer);
    button->resize(button->sizeHint());
    stage.show();
    const QPoint inside(button->width() / 2, button->height() / 2);
    // Reference value: the same pixel is opaque while enabled, so the lower alpha measured later
    // can only come from the disabled state.
    QCOMPARE(paintedAlone(*button).pixelColor(button->width() / 2, 3).alpha(), 255);

    // Disabled by its surroundings, not by itself.
    footer->setEnabled(false);
    QVERIFY(!button->isEnabled());
    const QColor faded = paintedAlone(*button).pixelColor(button->width() / 2, 3);
    // 102 is 255 * 0.4, so the button is painted at 40% opacity. The tolerance of 2 absorbs
    // rounding during blending.
    QVERIFY(qAbs(faded.alpha() - 102) <= 2);
    QSignalSpy pressed(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton, {}, inside);
    QCOMPARE(pressed.count(), 0);
}

void OnboardingControlsTest::googleButtonTexts_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("signingIn");
    QTest::addColumn<QString>("text");
    QTest::newRow("english") << QStringLiteral("english") << false << QStringLiteral("Continue with Google");
    QTest::newRow("english, signing in")
        << QStringLiteral("english") << true << QStringLiteral("Signing in…");
    QTest::newRow("korean") << QStringLiteral("korean") << false << QStringLiteral("Google로 계속하기");
    QTest::newRow("korean, signing in") << QStringLiteral("korean") << true << QStringLiteral("로그인 중…");
}

void OnboardingControlsTest::googleButtonTexts() {
    QFETCH(QString, language);
    QFETCH(bool, signingIn);
    QFETCH(QString, text);
    ScratchDefaults defaults;
    // The language has to be stored before the button is built, because its text is checked
    // straight after construction.
    defaults->setString(DefaultsKeys::appLanguagePreference, language);
    GoogleSignInButton button(defaults.defaults(), signingIn);
    QCOMPARE(button.text(), text);
    // The size is the same in all four rows: neither the language nor the longer or shorter text
    // may change it.
    QCOMPARE(button.sizeHint(), QSize(260, 40));
    QCOMPARE(button.maximumWidth(), 260);
    QCOMPARE(button.isEnabled(), !signingIn);
    // Flips the state the row started with, so the false rows cover entering the signing-in state
    // and the true rows cover leaving it.
    button.setSigningIn(!signingIn);
    QCOMPARE(button.isEnabled(), signingIn);
}

void OnboardingControlsTest::googleButtonWhileSigningInIgnoresPressesWithoutDimming() {
    ScratchDefaults defaults;
    Stage stage;
    auto* button = stage.place(new GoogleSignInButton(defaults.defaults()));
    QSignalSpy pressed(button, &QAbstractButton::clicked);
    stage.show();
    const QPoint capsuleFill(button->width() / 2, 4);
    // Sampled near the top edge in the middle column. QColor equality includes alpha, so this
    // demands fully opaque white and not just a white tint.
    QCOMPARE(paintedAlone(*button).pixelColor(capsuleFill), QColor(Qt::white));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(pressed.count(), 1);

    button->setSigningIn(true);
    QCOMPARE(button->text(), QStringLiteral("Signing in…"));
    // Still opaque white although the button is now disabled. This is where it differs from the
    // onboarding button, which drops to 40% opacity.
    QCOMPARE(paintedAlone(*button).pixelColor(capsuleFill), QColor(Qt::white));
    QTest::mouseClick(button, Qt::LeftButton);
    // The spy has been counting since before the first click, so staying at 1 means the second
    // press was ignored.
    QCOMPARE(pressed.count(), 1);
}

void OnboardingControlsTest::guideCursorTypesHoldsFadesAndRetypes_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("english") << QStringLiteral("Sign in with Google");
    QTest::newRow("korean") << QStringLiteral("Google로 로그인해 주세요");
    QTest::newRow("one character") << QStringLiteral("G");
    // Three visible characters made of five code points and seven UTF-16 units: a thumb with a
    // skin tone, a space, and an e with a combining accent. Typing by unit or code point would
    // show broken halves and give a different count.
    QTest::newRow("characters of several code points") << QStringLiteral("👍🏽 e\u0301");
}

// Drives the fake clock through two full cycles. One cycle lasts 0.06 s per character, then a 2 s
// hold, then a 0.6 s pause whose first 0.2 s is the fade. For the 19 characters of the English row
// that is 1.14 + 2 + 0.6 = 3.74 s.
void OnboardingControlsTest::guideCursorTypesHoldsFadesAndRetypes() {
    QFETCH(QString, message);
    const int count = characterCount(message);
    // Declared before the stage so that it is destroyed after it: the cursor is given this clock
    // and is deleted together with the stage's window.
    FakeClock clock;
    Stage stage;
    auto* guide = stage.place(new OnboardingGuideCursor(message, 0.06, 2.0, 0.6, clock));
    QVERIFY(guide->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Nothing is typed or visible before the window is shown; construction alone must not start
    // the cycle.
    QCOMPARE(guide->typedCharacterCount(), 0);
    QCOMPARE(guide->bubbleOpacity(), 0.0);
    stage.show();

    for (int cycle = 0; cycle < 2; ++cycle) {
        // The first character shows as soon as typing starts; one more every 0.06 s.
        QStringList shown;
        // The checks come before the advance, so character n is expected at (n - 1) * 0.06 s. The
        // last advance also waits out the final character's step, and the hold is counted from
        // there.
        for (int typed = 1; typed <= count; ++typed) {
            QCOMPARE(guide->typedCharacterCount(), typed);
            QCOMPARE(guide->bubbleOpacity(), 1.0);
            shown.append(guide->bubbleText());
            clock.advanceSeconds(0.06);
        }
        QCOMPARE(shown.last(), message);
        // Each text must extend the one before it, so nothing already typed changes or disappears.
        // With a one-character message there is no pair to compare and the loop does not run.
        for (int index = 1; index < shown.size(); ++index)
            QVERIFY(shown.at(index).startsWith(shown.at(index - 1)) &&
                    shown.at(index) != shown.at(index - 1));

        // Held whole for 2 s, then faded out over 0.2 s with the text unchanged.
        clock.advanceSeconds(1.99);
        QCOMPARE(guide->typedCharacterCount(), count);
        clock.advanceSeconds(0.01);
        // The count falls to 0 the moment the fade begins, while bubbleText() still returns the
        // whole message below. The visible text therefore cannot be derived from the count during
        // the fade.
        QCOMPARE(guide->typedCharacterCount(), 0);
        clock.advanceSeconds(0.1);
        QVERIFY(guide->bubbleOpacity() > 0 && guide->bubbleOpacity() < 1);
        QCOMPARE(guide->bubbleText(), message);
        clock.advanceSeconds(0.1);
        QCOMPARE(guide->bubbleOpacity(), 0.0);
        // Invisible for the rest of the pause, then typed again.
        clock.advanceSeconds(0.39);
        QCOMPARE(guide->bubbleOpacity(), 0.0);
        QCOMPARE(guide->typedCharacterCount(), 0);
        // Completes the pause: 0.1 + 0.1 + 0.39 + 0.01 = 0.6 s. The next cycle's first check, or
        // the one after the loop, then expects one character at once.
        clock.advanceSeconds(0.01);
    }
    QCOMPARE(guide->typedCharacterCount(), 1);
}

void OnboardingControlsTest::guideCursorStopsOffScreenAndRestartsOnReturn() {
    FakeClock clock;
    Stage stage;
    auto* guide = stage.place(new OnboardingGuideCursor(QStringLiteral("Sign in"), 0.06, 2.0, 0.6, clock));
    stage.show();
    QVERIFY(guide->isTyping());
    QVERIFY(guide->isAnimatingFrames());
    // The content drifts with time, at most 12 points sideways and 3 up or down.
    QSet<int> xs;
    // 120 frames of 1/60 s make 2 s. The seven characters take 0.42 s, so the drift is sampled
    // both while typing and during the hold.
    for (int frame = 0; frame < 120; ++frame) {
        const QPointF drift = guide->driftOffset();
        QVERIFY(qAbs(drift.x()) <= 12 && qAbs(drift.y()) <= 3);
        // Truncated to whole points, so more than five distinct values prove real movement and not
        // just jitter within one point.
        xs.insert(int(drift.x()));
        clock.advanceSeconds(1.0 / 60);
    }
    QVERIFY(xs.size() > 5);

    stage.window.hide();
    QVERIFY(!guide->isTyping());
    QVERIFY(!guide->isAnimatingFrames());
    // The cancelled typing loop ends on an event loop turn, so its pending wait may be counted
    // only after this call.
    QCoreApplication::processEvents();
    QCOMPARE(clock.pendingCount(), 0);
    const int typedWhenHidden = guide->typedCharacterCount();
    clock.advanceSeconds(10);
    // Whatever count the cursor kept on hiding, 10 s of clock time must not change it.
    QCOMPARE(guide->typedCharacterCount(), typedWhenHidden);

    stage.window.show();
    QVERIFY(guide->isTyping());
    // Typing starts over with the first character instead of resuming where it was hidden.
    QCOMPARE(guide->typedCharacterCount(), 1);
    clock.advanceSeconds(0.06);
    QCOMPARE(guide->typedCharacterCount(), 2);
}

void OnboardingControlsTest::guideCursorFollowsReducedMotionLive() {
    FakeClock clock;
    FakeDesktopAppearance appearance;
    Stage stage;
    const QString message = QStringLiteral("Sign in");
    // Only this test passes a desktop appearance. Like the clock, it is declared before the stage
    // and so outlives the cursor.
    auto* guide = stage.place(new OnboardingGuideCursor(message, 0.06, 2.0, 0.6, clock, &appearance));
    stage.show();
    clock.advanceSeconds(0.5);
    // At 0.5 s all seven characters are out, the last since 0.36 s, so isTyping() stays true
    // through the hold and means that the cycle is running.
    QVERIFY(guide->isTyping());
    QVERIFY(guide->driftOffset() != QPointF());

    // Turned off mid-cycle: the drift and the typing stop, the whole message stays, nothing is left
    // scheduled, and it stays so however long the hold and pause would have lasted.
    appearance.setReducedMotion(true);
    QVERIFY(!guide->isTyping());
    QVERIFY(!guide->isAnimatingFrames());
    QCoreApplication::processEvents();
    QCOMPARE(clock.pendingCount(), 0);
    // The checks fall at 0, 1.7, 3.4 and 5.1 s after the switch, beyond the 3.02 s that a whole
    // cycle of this message takes.
    for (int step = 0; step < 4; ++step) {
        QCOMPARE(guide->driftOffset(), QPointF());
        QCOMPARE(guide->bubbleText(), message);
        QCOMPARE(guide->bubbleOpacity(), 1.0);
        clock.advanceSeconds(1.7);
    }
    // Shown again while motion is reduced: still.
    stage.window.hide();
    stage.window.show();
    QVERIFY(!guide->isTyping());
    QCOMPARE(guide->bubbleText(), message);

    // Turned back on: it types from the first character again.
    appearance.setReducedMotion(false);
    QVERIFY(guide->isTyping());
    QVERIFY(guide->isAnimatingFrames());
    QCOMPARE(guide->typedCharacterCount(), 1);
    clock.advanceSeconds(0.06);
    QCOMPARE(guide->typedCharacterCount(), 2);
}

// The QApplication must exist before any widget is created. qExec returns the number of failed
// tests, which becomes the exit code, so 0 means success.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    OnboardingControlsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_onboardingcontrols.moc"

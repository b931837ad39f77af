// A bubble growing in keeps its off-screen picture between frames, yet shows every change of its
// content exactly as a transition that draws it anew on every frame.
#include "FakeClock.h"
#include "interface/AppearanceTransition.h"
#include "interface/ChatMessageBubble.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <functional>

namespace {

// A bubble in a window of its own, growing in.
struct GrowingBubble {
    GrowingBubble(FakeClock& clock, const CompanionChatMessage& message,
                  AppearanceTransition::Picture picture)
        : bubble(new ChatMessageBubble(message, clock, &window)) {
        window.resize(360, 240);
        window.show();
        AppearanceTransition::start(*bubble, clock, Animation::spring(0.35, 0.85), 0.9, picture);
    }
    QImage picture() { return window.grab().toImage(); }

    QWidget window;
    ChatMessageBubble* bubble;
};

// Just past a frame of the thinking dots, which are drawn as they were at their last frame.
constexpr double dotsFrame = 2.0 / 30.0 + 0.0001;

} // namespace

class AppearanceTransitionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keptPictureShowsEveryChange_data();
    void keptPictureShowsEveryChange();
};

void AppearanceTransitionTest::keptPictureShowsEveryChange_data() {
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("laterText");
    const QString longer =
        QStringLiteral("Click the Save button in the top right corner, then pick a folder.");
    QTest::newRow("the answer grows") << QStringLiteral("Click") << longer;
    QTest::newRow("the thinking dots give way to the answer") << QString() << longer;
    QTest::newRow("the thinking dots go on swinging") << QString() << QString();
}

void AppearanceTransitionTest::keptPictureShowsEveryChange() {
    QFETCH(QString, firstText);
    QFETCH(QString, laterText);
    FakeClock clock;
    const CompanionChatMessage message = CompanionChatMessage::fromCompanion(firstText);
    GrowingBubble kept(clock, message, AppearanceTransition::Picture::keptUntilChanged);
    GrowingBubble drawnAnew(clock, message, AppearanceTransition::Picture::everyFrame);
    clock.advanceSeconds(dotsFrame);
    const QImage before = kept.picture();
    QCOMPARE(before, drawnAnew.picture());

    CompanionChatMessage later = message;
    later.text = laterText;
    kept.bubble->setMessage(later);
    drawnAnew.bubble->setMessage(later);
    clock.advanceSeconds(dotsFrame);
    const QImage after = kept.picture();
    QCOMPARE(after, drawnAnew.picture());
    // The change did show, mid-transition.
    QVERIFY(after != before);
}

QTEST_MAIN(AppearanceTransitionTest)
#include "tst_appearancetransition.moc"

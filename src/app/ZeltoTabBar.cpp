/*
 * Shows a row of tab buttons over a capsule background, with a pill marking the selected one. A
 * click goes through selectTab(), which updates the selection and then emits selectionChosen();
 * setSelection() does the same update silently for changes from outside. The pill has its own
 * optional state, empty until the first show, which decides whether it is placed at once or
 * slides. While it slides, a frame timer requests repaints and each paint reads the position from
 * the clock.
 */
#include "app/ZeltoTabBar.h"

#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"
#include "app/ZeltoTabButton.h"
#include "shared/Language.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// The constructor calls this once per tab, so a label keeps the language that was in force when
// the bar was built. The text becomes the button's accessible name and is not drawn.
QString tabLabel(MainWindowSection section, const UserDefaults& defaults) {
    switch (section) {
    case MainWindowSection::general:
        return localized(defaults, QStringLiteral("일반 설정"), QStringLiteral("General"));
    case MainWindowSection::account:
        return localized(defaults, QStringLiteral("계정"), QStringLiteral("Account"));
    case MainWindowSection::contact:
        return localized(defaults, QStringLiteral("문의"), QStringLiteral("Contact"));
    }
    return {};
}

Animation pillSlide() {
    return {Animation::Kind::timed, TimingCurve(0.7, 0, 0.3, 1), ZeltoTabBar::pillSlideDuration, 0, 1};
}

// Like the ultra-thin material over the dark window: a faint, slightly light tint.
QColor barBackground(const QPalette& palette) {
    return SettingsPalette::isDarkAppearance(palette) ? QColor(0x3A, 0x3A, 0x3E, 150)
                                                      : QColor(0xF4, 0xF4, 0xF6, 170);
}

} // namespace

ZeltoTabBar::ZeltoTabBar(const UserDefaults& defaults, Clock& clock, MainWindowSection selection,
                         QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_selection(selection)
    , m_frameTimer(clock) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    // The layout follows the order of allMainWindowSections, while the pill's position is computed
    // from the section's integer value. The two must agree, with values counting up from 0, or the
    // pill lands under the wrong tab.
    for (const MainWindowSection section : allMainWindowSections) {
        auto* button = new ZeltoTabButton(section, tabLabel(section, defaults), this);
        button->setSelected(section == m_selection);
        connect(button, &QAbstractButton::clicked, this, [this, section] { selectTab(section); });
        layout->addWidget(button);
        m_buttons.append(button);
    }
    // The repaint is requested before the check, so the tick that finds the slide finished still
    // draws the pill at its final place.
    connect(&m_frameTimer, &ClockTimer::timeout, this, [this] {
        update();
        if (!isPillSliding())
            m_frameTimer.stop();
    });
}

double ZeltoTabBar::now() const {
    return toSeconds(m_clock.now());
}

ZeltoTabButton* ZeltoTabBar::tabButton(MainWindowSection section) const {
    for (ZeltoTabButton* button : m_buttons) {
        if (button->section() == section)
            return button;
    }
    return nullptr;
}

QSize ZeltoTabBar::sizeHint() const {
    const int count = int(m_buttons.size());
    // With three buttons this gives 3 * 52 + 2 * 2 + 2 * 5 = 170 wide and 38 + 10 = 48 high.
    return {count * ZeltoTabButton::buttonSize.width() + (count - 1) * spacing + 2 * padding,
            ZeltoTabButton::buttonSize.height() + 2 * padding};
}

void ZeltoTabBar::selectTab(MainWindowSection section) {
    if (section == m_selection)
        return;
    // The selection changes before the signal goes out, so listeners already see the new value,
    // and a listener that passes it back to setSelection() hits the early return.
    setSelection(section);
    Q_EMIT selectionChosen(section);
}

void ZeltoTabBar::setSelection(MainWindowSection selection) {
    if (selection == m_selection)
        return;
    m_selection = selection;
    for (ZeltoTabButton* button : m_buttons)
        button->setSelected(button->section() == selection);
    // Before the first show there is no pill to slide; showEvent() will place it under whichever
    // tab is selected by then.
    if (m_pillSelection)
        movePill(true);
}

void ZeltoTabBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_pillSelection)
        movePill(false);
}

void ZeltoTabBar::movePill(bool animated) {
    m_pillSelection = m_selection;
    // One step is 52 + 2 = 54, so the sections with values 0, 1 and 2 put the pill at x = 5, 59
    // and 113.
    const qreal x = padding + int(m_selection) * (ZeltoTabButton::buttonSize.width() + spacing);
    m_pillX.set(x, animated ? pillSlide() : Animation::immediate(), now());
    update();
    if (animated)
        m_frameTimer.start(seconds(1.0 / 60));
}

bool ZeltoTabBar::isPillSliding() const {
    return m_pillX.isAnimating(now());
}

QRectF ZeltoTabBar::pillRect() const {
    // Before the bar first appears the pill sits under the selected tab.
    const qreal x = m_pillSelection
                        ? m_pillX.value(now())
                        : padding + int(m_selection) * (ZeltoTabButton::buttonSize.width() + spacing);
    return {x, qreal(padding), qreal(ZeltoTabButton::buttonSize.width()),
            qreal(ZeltoTabButton::buttonSize.height())};
}

void ZeltoTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor selectionColor = SettingsPalette::tabSelection.resolve(*this);
    SettingsShapes::fillAndOutlineCapsule(painter, QRectF(rect()), barBackground(palette()), selectionColor);
    // The pill goes on top of the background; the buttons are child widgets and paint after the
    // bar, so their symbols stay above both.
    painter.fillPath(SettingsShapes::capsule(pillRect()), selectionColor);
}

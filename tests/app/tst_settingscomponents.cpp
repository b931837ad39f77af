// The settings page pieces: adaptive colours, the page column, sections, rows, pills and the picker.
#include "app/AdaptiveLabel.h"
#include "app/CardDivider.h"
#include "app/ControlPill.h"
#include "app/PickerPill.h"
#include "app/PickerPopover.h"
#include "app/PillButtonLabel.h"
#include "app/SettingRow.h"
#include "app/SettingsCard.h"
#include "app/SettingsPalette.h"
#include "app/SettingsSection.h"
#include "app/ZeltoSettingsPage.h"
#include "interface/SymbolImage.h"
#include "shared/AppLanguagePreference.h"
#include "shared/AppVisibilityMode.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <array>

// Lets AdaptiveColor travel in a QVariant, which addColumn and QFETCH need for the colour column.
// It has to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(AdaptiveColor)

namespace {

// The single-colour constructor derives the remaining roles from the light grey. Only the text
// colour is then set by hand, to black at 217 of 255, about 85% opacity.
QPalette lightPalette() {
    QPalette palette(QColor(0xEC, 0xEC, 0xEC));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0, 217));
    return palette;
}

// The widget as it paints itself over nothing (no window background), with the opacity of each pixel.
QImage paintedAlone(QWidget& widget) {
    // The image must be cleared before rendering, as the widget is blended onto whatever the
    // pixels hold and a new QImage is not initialised.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Any mode other than menuBar gets the second text, so a new mode would share it until it is given
// a case here.
QString visibilityName(AppVisibilityMode mode) {
    return mode == AppVisibilityMode::menuBar ? QStringLiteral("Tray") : QStringLiteral("Tray + Taskbar");
}

// The switch has no default, so compilers that warn about unhandled enum values can point out a
// new language. A value outside the three cases yields a null string.
QString languageName(AppLanguagePreference preference) {
    switch (preference) {
    case AppLanguagePreference::system:
        return QStringLiteral("System");
    case AppLanguagePreference::korean:
        return QStringLiteral("한국어");
    case AppLanguagePreference::english:
        return QStringLiteral("English");
    }
    return {};
}

// A picker in a dark window, shown, with what onSelect received.
struct PickerFixture {
    // Declared first, so it is destroyed last: the lists that the callback writes to go before the
    // window does, and no choice may be triggered during teardown. The window owns the picker,
    // which is never deleted by hand.
    QWidget window;
    QStringList chosen;
    // Whether the list was still open when onSelect ran, per choice.
    QList<bool> openWhenChosen;
    // Set in the constructor body. The callback reads it only once an option is chosen, by which
    // time it points to the finished picker.
    PickerPill* picker = nullptr;

    // Builds the pill with a callback that captures this, so the fixture must stay at one address
    // while the picker lives. The tests therefore keep it as a local variable.
    PickerFixture(const QString& text, const QStringList& options) {
        window.setPalette(SettingsPalette::darkAppearance());
        window.setGeometry(100, 200, 300, 120);
        picker = new PickerPill(
            text, options,
            [this](const QString& option) {
                chosen.append(option);
                // Records the state from inside the callback, because the order of choosing and
                // closing can no longer be seen after the click has returned. isPresented() is
                // tested first, so popover() is not used once the list has closed.
                openWhenChosen.append(picker->isPresented() && picker->popover()->isVisible());
            },
            nullptr, &window);
        picker->move(20, 40);
        picker->resize(picker->sizeHint());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Finds an option by its exact text and returns null if there is none. The list must be open,
    // since the rows belong to the popover and the pill has none while closed.
    QAbstractButton* row(const QString& option) const {
        for (QAbstractButton* row : picker->popover()->optionRows())
            if (row->text() == option)
                return row;
        return nullptr;
    }
};

} // namespace

// The tests share no fields, so each can run alone or in any order. A slot that takes rows depends
// on the matching _data slot declared beside it.
class SettingsComponentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void paletteColoursFollowTheAppearance_data();
    void paletteColoursFollowTheAppearance();
    void paletteChangeRedrawsInTheOtherColumn();
    void pageColumnWidthAndPadding_data();
    void pageColumnWidthAndPadding();
    void pageFadesUnderTheTitleArea();
    void sectionHeaderOnlyWithATitle();
    void settingRowIsFixedHeightWithTrailingAtTheEnd();
    void pillsAreTwentySixPointsHigh();
    void pickerListsOptionsWithTheCurrentHighlighted_data();
    void pickerListsOptionsWithTheCurrentHighlighted();
    void pickerChoosingCallsOnSelectThenCloses_data();
    void pickerChoosingCallsOnSelectThenCloses();
    void pickerSecondClickClosesWithoutChoosing();
    void pickerChoiceMayDeleteThePicker();
    void selectByTextTakesTheFirstMatchingValue_data();
    void selectByTextTakesTheFirstMatchingValue();
};

// The two numbers are opacities of one colour definition: of white on a dark palette and of black
// on a light one. Some differ between the columns, such as 0.05 and 0.04 for the card, so one
// value cannot serve both.
void SettingsComponentsTest::paletteColoursFollowTheAppearance_data() {
    QTest::addColumn<AdaptiveColor>("color");
    QTest::addColumn<double>("dark");
    QTest::addColumn<double>("light");
    QTest::newRow("secondaryLabel") << SettingsPalette::secondaryLabel << 0.5 << 0.5;
    QTest::newRow("cardBackground") << SettingsPalette::cardBackground << 0.05 << 0.04;
    QTest::newRow("cardBorder") << SettingsPalette::cardBorder << 0.08 << 0.08;
    QTest::newRow("dividerLine") << SettingsPalette::dividerLine << 0.04 << 0.06;
    QTest::newRow("optionHighlight") << SettingsPalette::optionHighlight << 0.08 << 0.07;
    QTest::newRow("tabSelection") << SettingsPalette::tabSelection << 0.12 << 0.08;
}

void SettingsComponentsTest::paletteColoursFollowTheAppearance() {
    QFETCH(AdaptiveColor, color);
    QFETCH(double, dark);
    QFETCH(double, light);
    const QColor inDark = color.resolve(SettingsPalette::darkAppearance());
    // rgb() leaves the alpha out, so this checks the hue alone; the opacity is compared
    // separately.
    QCOMPARE(inDark.rgb(), QColor(Qt::white).rgb());
    // The margin allows for an alpha rounded to 8 bits, which is off by at most 0.002: 0.05
    // becomes 13/255 = 0.051. It still tells apart opacities that differ by 0.01.
    QVERIFY(qAbs(inDark.alphaF() - dark) < 0.003);
    const QColor inLight = color.resolve(lightPalette());
    QCOMPARE(inLight.rgb(), QColor(Qt::black).rgb());
    QVERIFY(qAbs(inLight.alphaF() - light) < 0.003);
}

// Changes the window's palette twice on the same widgets, dark to light and back, so a colour
// resolved once at construction would fail. The window is never shown: palettes reach the children
// and render() paints them without that.
void SettingsComponentsTest::paletteChangeRedrawsInTheOtherColumn() {
    QWidget window;
    window.setPalette(SettingsPalette::darkAppearance());
    auto* card = new SettingsCard(&window);
    auto* header = new AdaptiveLabel(QStringLiteral("App"), SettingsPalette::secondaryLabel, &window);
    card->setGeometry(0, 0, 200, 60);
    header->move(0, 80);
    window.resize(220, 120);

    // Checks two ways of taking a colour: the label carries it in its palette, while the card is
    // judged by the pixels it paints. The sampled point is the centre of the 200 by 60 card, clear
    // of its border.
    const auto check = [&](const QColor& expected) {
        QCOMPARE(header->palette().color(QPalette::WindowText).rgba(), expected.rgba());
        const QColor fill = paintedAlone(*card).pixelColor(100, 30);
        // The fill must be light exactly when the expected text is the half-transparent white of
        // the dark column. Comparing the two booleans covers both appearances with one line.
        QCOMPARE(qGray(fill.rgb()) > 128, expected == QColor(255, 255, 255, 128));
        // The card's opacities of 0.05 and 0.04 give an alpha of about 13 and 10, so the fill must
        // be present but faint. An opaque or missing fill fails.
        QVERIFY(fill.alpha() > 0 && fill.alpha() < 30);
    };
    // 128 is half of 255 rounded up, matching the 0.5 opacity of secondaryLabel.
    check(QColor(255, 255, 255, 128));
    // The same widgets, redrawn after their window's appearance changed, take the other column.
    window.setPalette(lightPalette());
    check(QColor(0, 0, 0, 128));
    window.setPalette(SettingsPalette::darkAppearance());
    check(QColor(255, 255, 255, 128));
}

// The column is the page width, capped at 620 and centred, less the padding on both sides. The
// padding grows from 16 to 24 at a width of 560, so the column narrows there: 559 - 32 = 527, but
// 560 - 48 = 512. At 1000 the left edge is (1000 - 620) / 2 + 24 = 214.
void SettingsComponentsTest::pageColumnWidthAndPadding_data() {
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("columnLeft");
    QTest::addColumn<int>("columnWidth");
    QTest::newRow("narrow") << 480 << 16 << 16 << 448;
    QTest::newRow("just below 560") << 559 << 16 << 16 << 527;
    QTest::newRow("560") << 560 << 24 << 24 << 512;
    QTest::newRow("620") << 620 << 24 << 24 << 572;
    QTest::newRow("wide: 620 centred") << 1000 << 24 << 190 + 24 << 572;
}

void SettingsComponentsTest::pageColumnWidthAndPadding() {
    QFETCH(int, pageWidth);
    QFETCH(int, padding);
    QFETCH(int, columnLeft);
    QFETCH(int, columnWidth);
    ZeltoSettingsPage page;
    // The value before any resize. After the page has been resized and shown, measuredWidth() must
    // give the real width instead, as checked below.
    QCOMPARE(page.measuredWidth(), 840);
    auto* card =
        new SettingsCard({new SettingRow(QStringLiteral("Show in"), 44, new QLabel(QStringLiteral("x")))});
    auto* section = settingsSection(QStringLiteral("App"), card);
    page.addContent(section);
    page.resize(pageWidth, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.measuredWidth(), pageWidth);
    QCOMPARE(page.horizontalPadding(), padding);
    // The section sits deeper in the widget tree than the page, so its own x and y are relative to
    // another parent. mapTo gives page coordinates, which the expected column uses.
    const QRect sectionRect(section->mapTo(&page, QPoint(0, 0)), section->size());
    QCOMPARE(sectionRect.left(), columnLeft);
    QCOMPARE(sectionRect.width(), columnWidth);
    // Holds because the page has not been scrolled; the inset is part of the scrolled content and
    // moves away with it.
    QCOMPARE(sectionRect.top(), ZeltoSettingsPage::topInset);
    QCOMPARE(page.font().pixelSize(), 13);
}

void SettingsComponentsTest::pageFadesUnderTheTitleArea() {
    QWidget window;
    window.setPalette(SettingsPalette::darkAppearance());
    auto* page = new ZeltoSettingsPage(&window);
    // QScrollArea::setWidget turns this property on for its widget. Left on, the column would
    // paint an opaque background and the alpha checks below would measure that instead of the
    // cards.
    QVERIFY(!page->column()->autoFillBackground());
    QList<SettingsCard*> cards;
    // Twelve rows of 44 already make 528 points, more than the 400 of the window, so the page has
    // to scroll whatever the insets are.
    for (int index = 0; index < 12; ++index) {
        auto* card = new SettingsCard({new SettingRow(QStringLiteral("Row"), 44, nullptr)});
        cards.append(card);
        page->addContent(card);
    }
    window.resize(480, 400);
    page->resize(window.size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The cards scroll; the last one clears the tab bar's room at the end of the scroll.
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // The point at y = height() lies just below the card, so the difference to the page's height
    // is the exact free space under it.
    const int lastBottom = cards.last()->mapTo(page, QPoint(0, cards.last()->height())).y();
    QCOMPARE(page->height() - lastBottom, ZeltoSettingsPage::bottomInset);

    // A card scrolled under the top: invisible in the topmost 0.3 of the fade, opaque below it.
    bar->setValue(ZeltoSettingsPage::topInset + 20);
    QCoreApplication::processEvents();
    const QImage image = paintedAlone(*page);
    const int x = page->width() / 2;
    const int hidden = int(ZeltoSettingsPage::fadeHeight * 0.3) - 2;
    // This row must land on the second card, because a gap between cards also has alpha 0. A
    // change to the row height, the spacing or fadeHeight means checking these sample rows again.
    const int below = int(ZeltoSettingsPage::fadeHeight) + 10;
    QCOMPARE(image.pixelColor(x, hidden).alpha(), 0);
    QVERIFY(image.pixelColor(x, below).alpha() > 0);
    // Cards lie at 0-24 and 44-88 of the page here: the second one is half faded at 50.
    QVERIFY(image.pixelColor(x, 50).alpha() > 0);
    // Both points lie on the bare fill of the same card, as these rows have no trailing widget and
    // the title is at the left. The difference in alpha can therefore only come from the fade.
    QVERIFY(image.pixelColor(x, 50).alpha() < image.pixelColor(x, below).alpha());
}

void SettingsComponentsTest::sectionHeaderOnlyWithATitle() {
    auto* titledCard = new SettingsCard;
    SettingsSection titled(QStringLiteral("Permissions"), titledCard);
    QVERIFY(titled.titleLabel());
    QCOMPARE(titled.titleLabel()->text(), QStringLiteral("Permissions"));
    QCOMPARE(titled.titleLabel()->font().pixelSize(), 13);
    QCOMPARE(titled.titleLabel()->font().weight(), QFont::Medium);
    QCOMPARE(titled.titleLabel()->contentsMargins().left(), 10);
    // Comparing one opacity is enough to recognise the colour, and it does not depend on the
    // palette the label currently has.
    QCOMPARE(titled.titleLabel()->color().darkWhiteOpacity, SettingsPalette::secondaryLabel.darkWhiteOpacity);

    auto* bareCard = new SettingsCard;
    SettingsSection bare(QString(), bareCard);
    bare.resize(300, 100);
    QVERIFY(!bare.titleLabel());
    // With an empty title the label must not exist at all. A hidden label would still be found
    // here, since findChildren also returns hidden and nested children.
    QCOMPARE(bare.findChildren<QLabel*>().size(), 0);
    bare.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bare));
    // No room is kept for the absent header: the card starts at the very top of the section.
    QCOMPARE(bareCard->y(), 0);
}

void SettingsComponentsTest::settingRowIsFixedHeightWithTrailingAtTheEnd() {
    QWidget window;
    window.setPalette(SettingsPalette::darkAppearance());
    // Created without a parent, like the other parts below; they end up owned by the card's widget
    // tree and so go with the window.
    auto* trailing = new QLabel(QStringLiteral("person@example.com"));
    auto* button = new PillButtonLabel(QStringLiteral("Allow"));
    auto* first = new SettingRow(QStringLiteral("Google account"), SettingRow::standardHeight, trailing);
    auto* second = new SettingRow(QStringLiteral("Accessibility"), SettingRow::standardHeight, button);
    auto* divider = new CardDivider;
    auto* card = new SettingsCard({first, divider, second}, &window);
    card->setGeometry(10, 10, 400, card->sizeHint().height());
    window.resize(420, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Two rows and a divider of 1 give 89, so the card adds no padding above or below its rows.
    // Horizontal padding does exist and is checked per row.
    QCOMPARE(card->height(), 2 * 44 + 1);
    for (SettingRow* row : {first, second}) {
        QCOMPARE(row->height(), 44);
        QCOMPARE(row->x(), SettingsCard::horizontalPadding);
        QCOMPARE(row->width(), 400 - 2 * SettingsCard::horizontalPadding);
        QCOMPARE(row->titleLabel()->x(), 0);
        // QRect::right() is left + width - 1, so the last pixel column of the row is width() - 1.
        QCOMPARE(row->trailing()->geometry().right(), row->width() - 1);
        // The title and the trailing widget differ in height, so their centres are compared and
        // not their tops.
        QCOMPARE(row->trailing()->geometry().center().y(), row->titleLabel()->geometry().center().y());
    }
    // A QLabel is left-aligned by default and the test never changes that, so the row must have
    // set the right alignment itself.
    QCOMPARE(trailing->alignment() & Qt::AlignRight, Qt::AlignRight);
    // 28 is twice the horizontal padding of 14, so the line is 372 wide and starts level with the
    // rows. It takes up y = 44, which puts the second row at 45.
    QCOMPARE(divider->geometry(), QRect(SettingsCard::horizontalPadding, 44, 400 - 28, 1));
    QCOMPARE(second->y(), 45);
}

void SettingsComponentsTest::pillsAreTwentySixPointsHigh() {
    // Checked first because the width expected for the ControlPill below is computed from this
    // symbol's size.
    QVERIFY(SymbolImage::exists(ControlPill::chevronSymbol));
    const PillButtonLabel pill(QStringLiteral("Check for updates"));
    const QFontMetricsF medium(pill.font());
    QCOMPARE(pill.sizeHint().height(), 26);
    // The width is the text plus 24, rounded up once because text widths are fractional.
    QCOMPARE(pill.sizeHint().width(), int(std::ceil(medium.horizontalAdvance(pill.text()) + 24)));
    QCOMPARE(pill.cursor().shape(), Qt::PointingHandCursor);

    const ControlPill face(QStringLiteral("Tray"));
    const qreal chevron = SymbolImage::size(ControlPill::chevronSymbol, 10).width();
    // Guards the sum below: a chevron of zero or absurd width would enter both sides of that
    // comparison and go unnoticed.
    QVERIFY(chevron > 4 && chevron < 10);
    // From left to right the width is 12, the text, 6, the chevron and 10. The fractions are added
    // before the single rounding, as rounding the parts one by one could come out a point wider.
    // The text is measured in the other pill's font, so both kinds must share it.
    QCOMPARE(
        face.sizeHint(),
        QSize(int(std::ceil(12 + medium.horizontalAdvance(QStringLiteral("Tray")) + 6 + chevron + 10)), 26));
}

void SettingsComponentsTest::pickerListsOptionsWithTheCurrentHighlighted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("highlighted");
    QTest::newRow("current is the second") << QStringLiteral("한국어") << 1;
    QTest::newRow("current is the first") << QStringLiteral("System") << 0;
    // -1 equals no row index, so the loop in the test then expects all rows to be without a
    // highlight.
    QTest::newRow("text matches no option") << QStringLiteral("Deutsch") << -1;
}

void SettingsComponentsTest::pickerListsOptionsWithTheCurrentHighlighted() {
    QFETCH(QString, text);
    QFETCH(int, highlighted);
    const QStringList options{QStringLiteral("System"), QStringLiteral("한국어"), QStringLiteral("English")};
    PickerFixture fixture(text, options);
    QVERIFY(!fixture.picker->isPresented());
    QTest::mouseClick(fixture.picker, Qt::LeftButton);
    QVERIFY(fixture.picker->isPresented());
    PickerPopover* popover = fixture.picker->popover();
    QVERIFY(popover);
    QVERIFY(QTest::qWaitForWindowExposed(popover));

    QStringList shown;
    for (QAbstractButton* row : popover->optionRows())
        shown.append(row->text());
    QCOMPARE(shown, options);
    // A window of its own, in the pill's appearance.
    QVERIFY(SettingsPalette::isDarkAppearance(popover->palette()));
    // The list lies beside the pill, on its trailing side, at least 120 wide.
    const QRect pill(fixture.picker->mapToGlobal(QPoint(0, 0)), fixture.picker->size());
    QCOMPARE(popover->arrowEdge(), PickerPopover::ArrowEdge::leading);
    QVERIFY(popover->geometry().left() > pill.right());
    QVERIFY(popover->width() >= PickerPopover::minimumListWidth);
    // Both heights are whole numbers, and an odd difference between them cannot be centred
    // exactly; hence the margin of 1.
    QVERIFY(qAbs(popover->geometry().center().y() - pill.center().y()) <= 1);

    // Only the current option's row carries the highlight.
    for (int index = 0; index < options.size(); ++index) {
        QAbstractButton* row = popover->optionRows().at(index);
        // Taken near the trailing edge, where a row paints nothing but its highlight, so any alpha
        // above 0 there means the row is highlighted.
        const QColor middle = paintedAlone(*row).pixelColor(row->width() - 4, row->height() / 2);
        QCOMPARE(middle.alpha() > 0, index == highlighted);
    }
}

void SettingsComponentsTest::pickerChoosingCallsOnSelectThenCloses_data() {
    QTest::addColumn<QString>("option");
    QTest::newRow("another option") << QStringLiteral("Tray + Taskbar");
    // Choosing what is already current is reported like any other choice; the picker does not
    // filter it out.
    QTest::newRow("the current option") << QStringLiteral("Tray");
}

void SettingsComponentsTest::pickerChoosingCallsOnSelectThenCloses() {
    QFETCH(QString, option);
    PickerFixture fixture(QStringLiteral("Tray"), {QStringLiteral("Tray"), QStringLiteral("Tray + Taskbar")});
    QTest::mouseClick(fixture.picker, Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(fixture.picker->popover()));
    // Kept separately because the picker's popover() returns null once the list has closed. The
    // QPointer still shows when the object itself is destroyed.
    const QPointer<PickerPopover> popover = fixture.picker->popover();
    QTest::mouseClick(fixture.row(option), Qt::LeftButton);
    QCOMPARE(fixture.chosen, QStringList{option});
    // The single true means the callback ran once and while the list was still visible, so closing
    // comes after onSelect.
    QCOMPARE(fixture.openWhenChosen, QList<bool>{true});
    QVERIFY(!fixture.picker->isPresented());
    QVERIFY(!fixture.picker->popover());
    // Waits with the event loop running, as the popover may be destroyed later than the click that
    // closed it.
    QTRY_VERIFY(!popover);
    // The pill's own text is the caller's to change.
    QCOMPARE(fixture.picker->currentText(), QStringLiteral("Tray"));
}

void SettingsComponentsTest::pickerSecondClickClosesWithoutChoosing() {
    PickerFixture fixture(QStringLiteral("English"), {QStringLiteral("System"), QStringLiteral("English")});
    QTest::mouseClick(fixture.picker, Qt::LeftButton);
    QVERIFY(fixture.picker->isPresented());
    QVERIFY(QTest::qWaitForWindowExposed(fixture.picker->popover()));
    // While the list is open, a click on the pill reaches the list first, which closes.
    QTest::mouseClick(fixture.picker, Qt::LeftButton, {}, fixture.picker->rect().center());
    QTRY_VERIFY(!fixture.picker->isPresented());
    // Handles events still queued from the click. If the press that closed the list also reached
    // the pill, the list would open again here and the next check would fail.
    QCoreApplication::processEvents();
    QVERIFY(!fixture.picker->isPresented());
    QVERIFY(fixture.chosen.isEmpty());

    // Escape closes it too; a further click opens it again.
    QTest::mouseClick(fixture.picker, Qt::LeftButton);
    QVERIFY(fixture.picker->isPresented());
    QVERIFY(QTest::qWaitForWindowExposed(fixture.picker->popover()));
    // The key goes to the popover, the window that is open, and closing this way must not count as
    // a choice.
    QTest::keyClick(fixture.picker->popover(), Qt::Key_Escape);
    QTRY_VERIFY(!fixture.picker->isPresented());
    QVERIFY(fixture.chosen.isEmpty());
}

void SettingsComponentsTest::pickerChoiceMayDeleteThePicker() {
    // A choice that rebuilds the page (a new interface language) deletes the picker from onSelect.
    QWidget window;
    window.resize(300, 120);
    // Declared before the picker is created so that the callback can capture it by reference. As a
    // QPointer it turns null on deletion, which the check at the end reads.
    QPointer<PickerPill> picker;
    QStringList chosen;
    picker = new PickerPill(
        QStringLiteral("System"), {QStringLiteral("System"), QStringLiteral("English")},
        [&](const QString& option) {
            chosen.append(option);
            // Runs while the click on the option is still being handled. Code in the picker or the
            // popover that follows the onSelect call must therefore not assume that the picker
            // still exists.
            delete picker.data();
        },
        nullptr, &window);
    picker->resize(picker->sizeHint());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(picker, Qt::LeftButton);
    // Fetched before the choice, because there is no picker left to ask afterwards.
    const QPointer<PickerPopover> popover = picker->popover();
    QVERIFY(QTest::qWaitForWindowExposed(popover));
    QTest::mouseClick(popover->optionRows().at(1), Qt::LeftButton);
    QCOMPARE(chosen, QStringList{QStringLiteral("English")});
    QVERIFY(!picker);
    // Deleting the picker must take its list along, though possibly only on a later turn of the
    // event loop.
    QTRY_VERIFY(!popover);
}

// Every text is looked up among both the visibility modes and the languages, and -1 stands for no
// match. Each row matches at most one of the two, so a text from one list must not be found in the
// other.
void SettingsComponentsTest::selectByTextTakesTheFirstMatchingValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("visibility");
    QTest::addColumn<int>("language");
    QTest::newRow("menu bar") << QStringLiteral("Tray") << int(AppVisibilityMode::menuBar) << -1;
    QTest::newRow("menu bar and dock")
        << QStringLiteral("Tray + Taskbar") << int(AppVisibilityMode::menuBarAndDock) << -1;
    QTest::newRow("korean") << QStringLiteral("한국어") << -1 << int(AppLanguagePreference::korean);
    QTest::newRow("system") << QStringLiteral("System") << -1 << int(AppLanguagePreference::system);
    QTest::newRow("other case matches nothing") << QStringLiteral("menu bar") << -1 << -1;
    QTest::newRow("empty matches nothing") << QString() << -1 << -1;
}

void SettingsComponentsTest::selectByTextTakesTheFirstMatchingValue() {
    QFETCH(QString, text);
    QFETCH(int, visibility);
    QFETCH(int, language);
    const std::array modes{AppVisibilityMode::menuBar, AppVisibilityMode::menuBarAndDock};
    const auto mode = valueForOptionText<AppVisibilityMode>(text, modes, visibilityName);
    // Turns the optional into an int, with -1 for an empty one, so that a single integer column
    // can express both a value and no match.
    QCOMPARE(mode ? int(*mode) : -1, visibility);
    const auto preference =
        valueForOptionText<AppLanguagePreference>(text, allAppLanguagePreferences, languageName);
    QCOMPARE(preference ? int(*preference) : -1, language);

    // With two values of the same text, the first in order wins.
    const auto same = [](AppLanguagePreference) { return QStringLiteral("English"); };
    QCOMPARE(
        valueForOptionText<AppLanguagePreference>(QStringLiteral("English"), allAppLanguagePreferences, same),
        std::optional(AppLanguagePreference::system));
}

// Written out like this, the QApplication is created before the test object and destroyed after
// it. The result of qExec is the number of failures and serves as the exit code.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    SettingsComponentsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingscomponents.moc"

#include "interface/OneLineTextLayout.h"

#include <QFont>
#include <QString>
#include <QTextLine>
#include <QTextOption>

std::unique_ptr<QTextLayout> OneLineTextLayout::make(const QString& text, const QFont& font) {
    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    // Without the cache the layout drops its glyphs once laid out, and every draw shapes the text again.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout->endLayout();
    return layout;
}

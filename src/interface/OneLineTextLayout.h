#pragma once

#include <QTextLayout>

#include <memory>

class QFont;
class QString;

// A line of text that never wraps, laid out once and kept shaped: drawn again on every frame of an
// animation, it is not shaped again.
namespace OneLineTextLayout {
std::unique_ptr<QTextLayout> make(const QString& text, const QFont& font);
} // namespace OneLineTextLayout

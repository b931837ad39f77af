#pragma once

#include <QString>

namespace TextTrimming {

// Trims spaces and tabs only: line breaks at either end stay.
QString trimmedOfWhitespaceOnly(const QString& text);

} // namespace TextTrimming

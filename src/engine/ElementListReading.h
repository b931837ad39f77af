#pragma once

#include "engine/OnScreenElementDescription.h"
#include "shared/Log.h"

#include <QList>
#include <QString>

#include <optional>

// An element list as the accessibility helper gave it, with the line that reports it (none for a read
// that was skipped or stopped), for work that logs it only once it uses the list.
struct ElementListReading {
    QList<OnScreenElementDescription> elements;
    std::optional<QString> logLine;

    void log() const {
        if (logLine)
            Log::line(*logLine);
    }
};

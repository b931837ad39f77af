#pragma once

#include "engine/OnScreenElementDescription.h"
#include "shared/Log.h"

#include <QList>
#include <QString>
#include <QStringList>

// An element list as the accessibility helper gave it, with the lines that report it (none for a read
// that was skipped or stopped), for work that logs it only once it uses the list.
struct ElementListReading {
    QList<OnScreenElementDescription> elements;
    QStringList logLines;
    // The helper said the list may miss elements on screen.
    bool isCut = false;

    void log() const {
        for (const QString& line : logLines)
            Log::line(line);
    }
};

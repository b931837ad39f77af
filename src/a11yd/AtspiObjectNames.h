#pragma once

#include <QString>

#include <atspi/atspi.h>

// The bus name of an element's application and the element's object path, as libatspi keeps them.
inline QString busNameOf(AtspiAccessible* element) {
    const AtspiObject* object = ATSPI_OBJECT(element);
    return object->app && object->app->bus_name ? QString::fromUtf8(object->app->bus_name) : QString();
}

inline QString pathOf(AtspiAccessible* element) {
    const char* path = ATSPI_OBJECT(element)->path;
    return path ? QString::fromUtf8(path) : QString();
}

// The helper's side of the request to an application: in a file of its own, so that the accessibility
// helper, which links it, does not take in the enabler's object and the engine behind it.
#include "engine/ChromiumAccessibilityEnabler.h"

#include "platform/AccessibilityReader.h"
#include "platform/AccessibilityVocabulary.h"

bool ChromiumAccessibilityEnabler::setEnhancedUserInterface(AccessibilityReader& reader,
                                                            qint64 processIdentifier) {
    const AccessibilityElement application = reader.applicationElement(processIdentifier);
    if (!application)
        return false;
    reader.setMessagingTimeout(application, messagingTimeoutSeconds);
    return reader.setAttributeValue(application, AX::enhancedUserInterface, true);
}

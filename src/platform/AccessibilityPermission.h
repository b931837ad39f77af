#pragma once

// Whether this process may read other applications' accessibility trees.
class AccessibilityPermission {
public:
    virtual ~AccessibilityPermission() = default;

    // Answers quickly; false when it cannot tell.
    virtual bool isProcessTrusted() = 0;
    // Asks for the access; the answer shows in isProcessTrusted() once granted.
    virtual void requestTrust() = 0;
};

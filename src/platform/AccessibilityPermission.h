#pragma once

// Whether this process may read other applications' accessibility trees.
class AccessibilityPermission {
public:
    virtual ~AccessibilityPermission() = default;

    // Answers quickly; false when it cannot tell.
    virtual bool isProcessTrusted() = 0;
};

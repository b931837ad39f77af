#pragma once

// What makes applications build the accessibility tree of their web content. On the Linux desktop it
// is one signal for the whole session (org.a11y.Status ScreenReaderEnabled), which browsers and
// toolkits follow, rather than a setting of each application.
class WebContentAccessibilitySwitch {
public:
    virtual ~WebContentAccessibilitySwitch() = default;

    // Turns the signal on. True only when it reads back as on afterwards (also when it was on already).
    virtual bool switchOn() = 0;
};

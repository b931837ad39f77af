#pragma once

#include <array>

// The pages of the main window, in the tab bar's order.
enum class MainWindowSection {
    general,
    account,
    contact,
};

inline constexpr std::array<MainWindowSection, 3> allMainWindowSections = {
    MainWindowSection::general, MainWindowSection::account, MainWindowSection::contact};

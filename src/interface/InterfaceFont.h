#pragma once

// The interface's typeface. DejaVu Sans, the usual default, has no medium or semibold weights, so the
// panel's weights would fall to regular and bold: Inter (which has them) is used where installed,
// with Noto Sans CJK for Korean text; elsewhere the desktop's default font stays.
namespace InterfaceFont {

// Makes it the application's font; every piece of the interface derives its fonts from that.
void install();

} // namespace InterfaceFont

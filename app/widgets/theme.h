#pragma once

#include <QColor>
#include <QString>

// The light and dark themes, both seeded from the accent blue.
namespace Theme {

inline const QColor seed{0x2D, 0x6C, 0xDF};

// Named colours of the interface, so screens carry no colour literals of their own.
inline const QColor success{0x2E, 0x7D, 0x32};  // paid, saved, money in
inline const QColor error{0xC6, 0x28, 0x28};    // refusals, money out, stock at or below 0
inline const QColor danger{0xD3, 0x2F, 0x2F};   // destructive buttons
inline const QColor warning{0xEF, 0x6C, 0x00};  // low stock, pending
inline const QColor neutral{0x32, 0x32, 0x32};  // snack bars of the default kind
inline const QColor muted{0x9A, 0x9A, 0x9A};    // secondary texts on cards
inline const QColor onAccent{0xFF, 0xFF, 0xFF}; // text and icons on accent, success or error fills

// The accent of the current theme (the seed, lighter in the dark theme).
QColor accent();
// "#rrggbb" for style sheets.
inline QString css(const QColor& color)
{
    return color.name();
}

// Applies Fusion with the palette and the style sheet for cards, pills and badges.
void apply(bool dark);
bool isDark();

} // namespace Theme

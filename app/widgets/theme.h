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
// Reports and the dashboard.
inline const QColor info{0x19, 0x76, 0xD2};   // sales figures, purchase costs
inline const QColor sky{0x03, 0x9B, 0xE5};    // cash tile
inline const QColor violet{0x7B, 0x1F, 0xA2}; // card tile
inline const QColor teal{0x00, 0x89, 0x7B};   // margins
inline const QColor ink{0x61, 0x61, 0x61};    // plain counts and costs (dark grey)
inline const QColor amber{0xFF, 0xA0, 0x00};  // notices of an open day

// The accent of the current theme (the seed, lighter in the dark theme).
QColor accent();
// Text and icons on an accent fill: white on the light theme's accent, dark on the dark theme's lighter
// one, where white would hardly read.
QColor onAccentFill();
// "#rrggbb" for style sheets.
inline QString css(const QColor& color)
{
    return color.name();
}

// Applies Fusion with the palette and the style sheet for cards, pills and badges.
void apply(bool dark);
bool isDark();

} // namespace Theme

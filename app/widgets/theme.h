#pragma once

#include <QColor>

// The light and dark themes, both seeded from the accent blue.
namespace Theme {

inline const QColor seed{0x2D, 0x6C, 0xDF};

// Applies Fusion with the palette and the style sheet for cards, pills and badges.
void apply(bool dark);
bool isDark();

} // namespace Theme

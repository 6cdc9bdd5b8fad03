/*
 * Gives the application its light or dark look from one flag: apply() stores it, then sets the
 * palette and the style sheet built for it. The builders take the flag as an argument, while
 * accent(), onAccentFill() and isDark() answer from the stored one, which is light until apply()
 * runs. The accent formula stands in three places that must change together, or fills drawn with
 * accent() would differ from the palette and the style sheet.
 */
#include "widgets/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace {
bool g_dark = false;

QColor onAccentFor(bool dark)
{
    return dark ? QColor(0x0B, 0x1A, 0x33) : QColor(Qt::white);
}

QPalette paletteFor(bool dark)
{
    QPalette p;
    // lighter(140) multiplies the brightness by 1.4. The seed's is 0xDF, 223 of 255, which would
    // come to 312, so Qt stops at 255 and takes the excess off the saturation: the dark theme's
    // accent is paler, not just brighter.
    const QColor accent = dark ? Theme::seed.lighter(140) : Theme::seed;
    const QColor window = dark ? QColor(0x12, 0x14, 0x18) : QColor(0xF5, 0xF7, 0xFC);
    const QColor base = dark ? QColor(0x1C, 0x1F, 0x25) : QColor(0xFF, 0xFF, 0xFF);
    const QColor text = dark ? QColor(0xE4, 0xE7, 0xEE) : QColor(0x1A, 0x1C, 0x22);
    const QColor button = dark ? QColor(0x26, 0x2A, 0x33) : QColor(0xE6, 0xEC, 0xF8);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(0x22, 0x26, 0x2D) : QColor(0xEE, 0xF2, 0xFA));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, onAccentFor(dark));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dark ? QColor(0x8A, 0x90, 0x9C) : QColor(0x80, 0x86, 0x92));
    p.setColor(QPalette::Link, accent);
    // The calls above set all colour groups, the disabled one too, so these must come after them
    // or be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text,
               dark ? QColor(0x6A, 0x70, 0x7C) : QColor(0xA0, 0xA4, 0xAC));
    p.setColor(QPalette::Disabled, QPalette::ButtonText,
               dark ? QColor(0x6A, 0x70, 0x7C) : QColor(0xA0, 0xA4, 0xAC));
    p.setColor(QPalette::Disabled, QPalette::WindowText,
               dark ? QColor(0x6A, 0x70, 0x7C) : QColor(0xA0, 0xA4, 0xAC));
    return p;
}

// Most rules pick widgets by their "role" property, which is matched when a widget is styled; one
// that changes its role later has to be polished again.
QString styleSheetFor(bool dark)
{
    const QString card = dark ? QStringLiteral("#1C1F25") : QStringLiteral("#FFFFFF");
    const QString border = dark ? QStringLiteral("#2E333D") : QStringLiteral("#DDE3EE");
    const QString accent = (dark ? Theme::seed.lighter(140) : Theme::seed).name();
    const QString onAccent = onAccentFor(dark).name();
    // Push buttons centre their label by rule: left to the style, a wide button with an icon puts its
    // text at the far left when the interface reads right to left.
    return QStringLiteral(
               "QPushButton { text-align: center; }"
               "QFrame[role=\"card\"] { background: %1; border: 1px solid %2; border-radius: 10px; }"
               "QLabel[role=\"pill\"] { background: %3; color: %4; border-radius: 9px; padding: 2px 8px; }"
               "QLabel[role=\"badge\"] { background: #E53935; color: white; border-radius: 8px;"
               " padding: 1px 6px; }"
               "QLabel[role=\"title\"] { font-size: 18px; font-weight: 600; }"
               "QPushButton[role=\"primary\"] { background: %3; color: %4; border: none; border-radius: 6px;"
               " padding: 8px 16px; font-weight: 600; }"
               "QPushButton[role=\"primary\"]:disabled { background: %2; }")
        .arg(card, border, accent, onAccent);
}
} // namespace

namespace Theme {

QColor accent()
{
    return g_dark ? seed.lighter(140) : seed;
}

QColor onAccentFill()
{
    return onAccentFor(g_dark);
}

void apply(bool dark)
{
    // Stored before the rest, since restyling reaches the widgets, and their code may ask for
    // accent() or isDark() on the way.
    g_dark = dark;
    // QApplication takes ownership of the style, so a later call leaves nothing to delete.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(paletteFor(dark));
    qApp->setStyleSheet(styleSheetFor(dark));
}

bool isDark()
{
    return g_dark;
}

} // namespace Theme

#pragma once

#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

// Line icons of the selling screen, the back office and their dialogs, drawn as vectors so they stay
// sharp at any scale. An invalid colour follows the palette's button text. Back, Logout and Chevron
// are drawn mirrored while the application reads right to left.
namespace PosIcons {

enum class Glyph {
    Inventory,
    Scanner,
    TorchOn,
    TorchOff,
    SwitchCamera,
    Close,
    CameraOff,
    Lock,
    Cart,
    DeleteSweep,
    Edit,
    Minus,
    Plus,
    Cash,
    Card,
    Due,
    Search,
    TopSellers,
    ViewProducts,
    Barcode,
    Keyboard,
    KeyboardHide,
    Package,
    Percent,
    Undo,
    CashRegister,
    Payments,
    Menu,
    // The management hub and the back office.
    Back,
    Logout,
    Dashboard,
    Document,
    Bag,
    Category,
    AddCart,
    Wallet,
    Chart,
    People,
    Heart,
    Key,
    Gear,
    Shop,
    Add,
    Delete,
    Refresh,
    Print,
    Save,
    Import,
    Export,
    Calendar,
    Person,
    Badge,
    Clock,
    // The catalogue screens.
    AddPhoto,
    EyeOff,
    // Reporting and the dashboard.
    Receipt,
    Checklist,
    Pdf,
    Check,
    Pending,
    Return,
    Info,
    Chevron,
    // Purchases.
    History,
};

QIcon icon(Glyph glyph, const QColor& color = QColor());
// Paints the glyph into `rect` directly (item delegates).
void paint(QPainter* painter, const QRectF& rect, Glyph glyph, const QColor& color);

} // namespace PosIcons

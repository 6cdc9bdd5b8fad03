/*
 * Draws line icons from fixed strokes and offers them as a QIcon or straight onto a painter. Both
 * routes end in the same namespace-level paint, which fits a 24-unit box into the target rectangle
 * and sets the pen before draw adds the strokes of one glyph. The icon route passes through a
 * QIconEngine that settles the colour first; the palette fallback applies only there.
 */
#include "sales_icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>

namespace SalesIcons {

namespace {

// Every glyph is drawn in a 24 x 24 box with a 2-unit stroke.
void draw(QPainter& p, Glyph glyph)
{
    switch (glyph) {
    case Glyph::Search:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case Glyph::TopSellers:
        // The squares start at 4 and 13 (4 + 1 * 9) and are 7 wide, so the grid spans 4 to 20 with
        // a gap of 2.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                p.drawRect(QRectF(4 + c * 9, 4 + r * 9, 7, 7));
        break;
    case Glyph::ViewProducts:
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                p.drawRect(QRectF(3.5 + c * 6.5, 3.5 + r * 6.5, 4, 4));
        break;
    case Glyph::Barcode: {
        const qreal xs[] = {4, 7, 9, 12, 15, 17, 20};
        for (qreal x : xs)
            p.drawLine(QPointF(x, 6), QPointF(x, 18));
        break;
    }
    case Glyph::Keyboard:
    case Glyph::KeyboardHide:
        p.drawRoundedRect(QRectF(3, 6, 18, 11), 2, 2);
        // With the round-capped pen each point becomes a dot 2 units across.
        for (int c = 0; c < 4; ++c)
            p.drawPoint(QPointF(6.5 + c * 3.7, 9.5));
        p.drawLine(QPointF(8, 13.5), QPointF(16, 13.5));
        // Both keyboard glyphs share the drawing above; this one adds a chevron whose tip at y =
        // 22 still leaves room for half the stroke inside the box.
        if (glyph == Glyph::KeyboardHide) {
            p.drawLine(QPointF(9, 19.5), QPointF(12, 22));
            p.drawLine(QPointF(12, 22), QPointF(15, 19.5));
        }
        break;
    case Glyph::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::Inventory: {
        QPainterPath box;
        box.moveTo(4, 8);
        box.lineTo(12, 4);
        box.lineTo(20, 8);
        box.lineTo(20, 17);
        box.lineTo(12, 21);
        box.lineTo(4, 17);
        box.closeSubpath();
        p.drawPath(box);
        p.drawLine(QPointF(4, 8), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(20, 8));
        p.drawLine(QPointF(12, 12), QPointF(12, 21));
        break;
    }
    case Glyph::Percent:
        p.drawEllipse(QPointF(7.5, 7.5), 2.5, 2.5);
        p.drawEllipse(QPointF(16.5, 16.5), 2.5, 2.5);
        p.drawLine(QPointF(18, 5), QPointF(6, 19));
        break;
    case Glyph::Undo: {
        QPainterPath arc;
        arc.moveTo(6, 10);
        arc.lineTo(15, 10);
        arc.cubicTo(22, 10, 22, 19, 15, 19);
        arc.lineTo(9, 19);
        p.drawPath(arc);
        p.drawLine(QPointF(6, 10), QPointF(10, 6));
        p.drawLine(QPointF(6, 10), QPointF(10, 14));
        break;
    }
    case Glyph::CashRegister:
        p.drawRect(QRectF(4, 11, 16, 9));
        p.drawRect(QRectF(7, 4, 10, 4));
        p.drawLine(QPointF(12, 8), QPointF(12, 11));
        p.drawLine(QPointF(7, 15.5), QPointF(17, 15.5));
        break;
    case Glyph::Payments:
        p.drawRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        break;
    case Glyph::Menu:
        for (int r = 0; r < 3; ++r)
            p.drawLine(QPointF(4, 7 + r * 5), QPointF(20, 7 + r * 5));
        break;
    }
}

class GlyphEngine : public QIconEngine
{
public:
    GlyphEngine(Glyph glyph, QColor color) : _glyph(glyph), _color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Looked up at paint time, so an icon without its own colour follows a palette change when
        // next drawn.
        QColor color = _color.isValid() ? _color : QApplication::palette().color(QPalette::ButtonText);
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.4);
        // The qualifier is needed because the member paint hides the namespace function of the
        // same name.
        SalesIcons::paint(painter, rect, _glyph, color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new pixmap has undefined contents, so it is cleared before the strokes go on.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // QIcon asks for a copy when a shared icon has to detach.
    QIconEngine* clone() const override { return new GlyphEngine(_glyph, _color); }

private:
    Glyph _glyph;
    QColor _color;
};

} // namespace

void paint(QPainter* painter, const QRectF& rect, Glyph glyph, const QColor& color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    // The largest centred square is used, so glyphs are never stretched: in a 40 x 24 rectangle
    // side is 24 and the drawing starts 8 in from the left. Translating before scaling keeps that
    // offset in the caller's units. The pen scales too, so a side of 48 gives strokes 4 wide.
    painter->translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter->scale(side / 24.0, side / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    draw(*painter, glyph);
    painter->restore();
}

QIcon icon(Glyph glyph, const QColor& color)
{
    // QIcon takes ownership of the engine.
    return QIcon(new GlyphEngine(glyph, color));
}

} // namespace SalesIcons

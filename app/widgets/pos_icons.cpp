#include "widgets/pos_icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace PosIcons {

namespace {

// Every glyph is drawn in a 24 x 24 box with a 2-unit stroke.
void draw(QPainter& p, Glyph glyph)
{
    // Relies on the caller for scale, pen and an empty brush, so closed shapes come out as
    // outlines. There is no default branch: a value without a case would draw nothing. Arc angles
    // are in sixteenths of a degree, counted counterclockwise from three o'clock, hence the
    // factors of 16.
    switch (glyph) {
    case Glyph::Inventory:
        p.drawRoundedRect(QRectF(2, 3, 20, 5), 1, 1);
        p.drawRoundedRect(QRectF(3, 8, 18, 13), 1, 1);
        p.drawLine(QPointF(9.5, 12), QPointF(14.5, 12));
        break;
    case Glyph::Scanner:
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(3, 3), QPointF(8, 3)}));
        p.drawPolyline(QPolygonF({QPointF(16, 3), QPointF(21, 3), QPointF(21, 8)}));
        p.drawPolyline(QPolygonF({QPointF(21, 16), QPointF(21, 21), QPointF(16, 21)}));
        p.drawPolyline(QPolygonF({QPointF(8, 21), QPointF(3, 21), QPointF(3, 16)}));
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        break;
    case Glyph::TorchOn:
        // Three rays above the lamp, then the fall-through adds the body shared with TorchOff.
        p.drawLine(QPointF(12, 1), QPointF(12, 3));
        p.drawLine(QPointF(5, 4), QPointF(6.5, 5.5));
        p.drawLine(QPointF(19, 4), QPointF(17.5, 5.5));
        [[fallthrough]];
    case Glyph::TorchOff:
        p.drawPolygon(QPolygonF({QPointF(7, 7), QPointF(17, 7), QPointF(15, 12), QPointF(9, 12)}));
        p.drawRect(QRectF(9, 12, 6, 10));
        break;
    case Glyph::SwitchCamera:
        p.drawRoundedRect(QRectF(2, 6, 20, 14), 2, 2);
        p.drawLine(QPointF(8, 6), QPointF(10, 3));
        p.drawLine(QPointF(10, 3), QPointF(14, 3));
        p.drawLine(QPointF(14, 3), QPointF(16, 6));
        // Two arcs of one circle around (12, 13), from 30 to 180 and from 210 to 360 degrees,
        // leaving two gaps of 30 degrees.
        p.drawArc(QRectF(8, 9, 8, 8), 30 * 16, 150 * 16);
        p.drawArc(QRectF(8, 9, 8, 8), 210 * 16, 150 * 16);
        break;
    case Glyph::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::CameraOff:
        p.drawRoundedRect(QRectF(2, 6, 20, 14), 2, 2);
        p.drawEllipse(QPointF(12, 13), 4, 4);
        p.drawLine(QPointF(2, 2), QPointF(22, 22));
        break;
    case Glyph::Lock:
        p.drawRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
        // The upper half of an ellipse centred on (12, 9) ends at y = 9; the two short lines
        // bridge the last unit down to the body at y = 10.
        p.drawArc(QRectF(8, 3, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 9), QPointF(8, 10));
        p.drawLine(QPointF(16, 9), QPointF(16, 10));
        break;
    case Glyph::Cart:
        p.drawPolyline(QPolygonF(
            {QPointF(2, 3), QPointF(5, 3), QPointF(8, 15), QPointF(19, 15), QPointF(21, 7), QPointF(6, 7)}));
        p.drawEllipse(QPointF(9, 19.5), 1.5, 1.5);
        p.drawEllipse(QPointF(18, 19.5), 1.5, 1.5);
        break;
    case Glyph::DeleteSweep:
        p.drawRect(QRectF(4, 7, 10, 14));
        p.drawLine(QPointF(2, 5), QPointF(16, 5));
        p.drawLine(QPointF(7, 3), QPointF(11, 3));
        // The three strokes shrink from 5 to 4 to 3 units.
        p.drawLine(QPointF(17, 9), QPointF(22, 9));
        p.drawLine(QPointF(17, 13), QPointF(21, 13));
        p.drawLine(QPointF(17, 17), QPointF(20, 17));
        break;
    case Glyph::Edit:
        p.drawPolygon(
            QPolygonF({QPointF(4, 20), QPointF(5, 15), QPointF(16, 4), QPointF(20, 8), QPointF(9, 19)}));
        p.drawLine(QPointF(14, 6), QPointF(18, 10));
        break;
    case Glyph::Minus:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Glyph::Plus:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        break;
    case Glyph::Cash:
        p.drawRoundedRect(QRectF(2, 6, 20, 12), 1.5, 1.5);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        // A line of 0.1 units with round caps shows as a dot about as wide as the stroke.
        p.drawLine(QPointF(5, 9), QPointF(5, 9.1));
        p.drawLine(QPointF(19, 15), QPointF(19, 15.1));
        break;
    case Glyph::Card:
        p.drawRoundedRect(QRectF(2, 5, 20, 14), 2, 2);
        p.drawLine(QPointF(2, 9.5), QPointF(22, 9.5));
        p.drawLine(QPointF(5, 15), QPointF(10, 15));
        break;
    case Glyph::Due:
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 1.5, 1.5);
        p.drawLine(QPointF(8, 8), QPointF(16, 8));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(8, 16), QPointF(12, 16));
        break;
    case Glyph::Search:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        // The handle starts about 6.4 units from the lens centre, just past its radius of 6, so
        // the strokes overlap without a gap.
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case Glyph::TopSellers:
        // Squares of 7 units start at 4 and 13, so the grid spans 4 to 20 both ways.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                p.drawRect(QRectF(4 + c * 9, 4 + r * 9, 7, 7));
        break;
    case Glyph::ViewProducts:
        // Cells of 4 units start at 3.5, 10 and 16.5, ending at 20.5.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                p.drawRect(QRectF(3.5 + c * 6.5, 3.5 + r * 6.5, 4, 4));
        break;
    case Glyph::Barcode: {
        // Gaps alternate unevenly between 3 and 2 units to suggest bars.
        const qreal xs[] = {4, 7, 9, 12, 15, 17, 20};
        for (qreal x : xs)
            p.drawLine(QPointF(x, 6), QPointF(x, 18));
        break;
    }
    case Glyph::Keyboard:
    case Glyph::KeyboardHide:
        p.drawRoundedRect(QRectF(3, 6, 18, 11), 2, 2);
        // Keys sit at x = 6.5, 10.2, 13.9 and 17.6; the round cap turns each point into a dot.
        for (int c = 0; c < 4; ++c)
            p.drawPoint(QPointF(6.5 + c * 3.7, 9.5));
        p.drawLine(QPointF(8, 13.5), QPointF(16, 13.5));
        // Only the hide variant adds the downward chevron below the shared keyboard.
        if (glyph == Glyph::KeyboardHide) {
            p.drawLine(QPointF(9, 19.5), QPointF(12, 22));
            p.drawLine(QPointF(12, 22), QPointF(15, 19.5));
        }
        break;
    case Glyph::Package: {
        QPainterPath box;
        box.moveTo(4, 8);
        box.lineTo(12, 4);
        box.lineTo(20, 8);
        box.lineTo(20, 17);
        box.lineTo(12, 21);
        box.lineTo(4, 17);
        box.closeSubpath();
        p.drawPath(box);
        // Three edges meeting at (12, 12) turn the hexagon into a cube seen from a corner.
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
        // Both control points at x = 22 pull the bend out to x = 20.25 at its middle, while it
        // still starts and ends at x = 15.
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
        // Bars at y = 7, 12 and 17.
        for (int r = 0; r < 3; ++r)
            p.drawLine(QPointF(4, 7 + r * 5), QPointF(20, 7 + r * 5));
        break;
    case Glyph::Back:
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(10, 6), QPointF(4, 12), QPointF(10, 18)}));
        break;
    case Glyph::Logout:
        p.drawPolyline(QPolygonF({QPointF(10, 4), QPointF(4, 4), QPointF(4, 20), QPointF(10, 20)}));
        p.drawLine(QPointF(9, 12), QPointF(21, 12));
        p.drawPolyline(QPolygonF({QPointF(17, 8), QPointF(21, 12), QPointF(17, 16)}));
        break;
    case Glyph::Dashboard:
        // The bars differ in height but share the baseline y = 20, so each top is 20 minus its
        // height.
        p.drawRect(QRectF(4, 12, 4, 8));
        p.drawRect(QRectF(10, 4, 4, 16));
        p.drawRect(QRectF(16, 9, 4, 11));
        break;
    case Glyph::Document:
        p.drawPolygon(
            QPolygonF({QPointF(5, 2), QPointF(14, 2), QPointF(19, 7), QPointF(19, 22), QPointF(5, 22)}));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(8, 16), QPointF(16, 16));
        break;
    case Glyph::Bag:
        p.drawRoundedRect(QRectF(4, 8, 16, 13), 2, 2);
        // The handle's ends fall on y = 8, exactly the top edge of the bag.
        p.drawArc(QRectF(8, 3, 8, 10), 0, 180 * 16);
        break;
    case Glyph::Category:
        p.drawPolygon(QPolygonF({QPointF(7, 3), QPointF(11, 10), QPointF(3, 10)}));
        p.drawEllipse(QPointF(17, 7), 4, 4);
        p.drawRect(QRectF(3, 14, 7, 7));
        p.drawEllipse(QPointF(17, 17.5), 3.5, 3.5);
        break;
    case Glyph::AddCart:
        // Unlike in Cart, the rim stops at x = 17 to leave room for the plus sign, which reaches x
        // = 15.5.
        p.drawPolyline(QPolygonF(
            {QPointF(2, 3), QPointF(5, 3), QPointF(8, 15), QPointF(19, 15), QPointF(21, 7), QPointF(17, 7)}));
        p.drawLine(QPointF(12, 4), QPointF(12, 11));
        p.drawLine(QPointF(8.5, 7.5), QPointF(15.5, 7.5));
        p.drawEllipse(QPointF(9, 19.5), 1.5, 1.5);
        p.drawEllipse(QPointF(18, 19.5), 1.5, 1.5);
        break;
    case Glyph::Wallet:
        p.drawRoundedRect(QRectF(3, 6, 18, 14), 2, 2);
        p.drawRect(QRectF(14, 11, 7, 4));
        p.drawLine(QPointF(5, 6), QPointF(16, 3));
        break;
    case Glyph::Chart:
        p.drawPolyline(QPolygonF({QPointF(3, 3), QPointF(3, 21), QPointF(21, 21)}));
        p.drawPolyline(QPolygonF({QPointF(6, 16), QPointF(11, 10), QPointF(14, 13), QPointF(20, 6)}));
        break;
    case Glyph::People:
        p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
        // Only upper halves are drawn: this arc peaks at y = 14 and ends at y = 20, although its
        // rectangle runs on to 26, outside the glyph box.
        p.drawArc(QRectF(3, 14, 12, 12), 0, 180 * 16);
        p.drawEllipse(QPointF(17, 9), 2.5, 2.5);
        p.drawArc(QRectF(14, 15, 8, 8), 0, 180 * 16);
        break;
    case Glyph::Heart: {
        QPainterPath heart;
        heart.moveTo(12, 20);
        heart.cubicTo(2, 13, 3, 4, 8.5, 4.5);
        heart.cubicTo(10.5, 4.7, 11.5, 6, 12, 7.5);
        // The right half mirrors the left about x = 12, so a change to one x needs 24 - x on the
        // other side, with the segments in reverse order.
        heart.cubicTo(12.5, 6, 13.5, 4.7, 15.5, 4.5);
        heart.cubicTo(21, 4, 22, 13, 12, 20);
        p.drawPath(heart);
        break;
    }
    case Glyph::Key:
        p.drawEllipse(QPointF(7.5, 12), 4, 4);
        p.drawLine(QPointF(11.5, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 16));
        p.drawLine(QPointF(15, 12), QPointF(15, 15));
        break;
    case Glyph::Gear:
        p.drawEllipse(QPointF(12, 12), 3, 3);
        p.drawEllipse(QPointF(12, 12), 7, 7);
        for (int i = 0; i < 8; ++i) {
            // Eight teeth, 45 degrees apart, run from radius 7 on the rim to radius 10. For i = 0
            // the tooth goes from (19, 12) to (22, 12).
            const double a = i * 3.14159265 / 4;
            p.drawLine(QPointF(12 + 7 * std::cos(a), 12 + 7 * std::sin(a)),
                       QPointF(12 + 10 * std::cos(a), 12 + 10 * std::sin(a)));
        }
        break;
    case Glyph::Shop:
        p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(5, 3), QPointF(19, 3), QPointF(21, 9)}));
        p.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(4, 21), QPointF(20, 21), QPointF(20, 9)}));
        p.drawRect(QRectF(9, 14, 6, 7));
        break;
    case Glyph::Add:
        // Strokes are 16 units long, against 14 in Plus.
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        break;
    case Glyph::Delete:
        p.drawRect(QRectF(6, 7, 12, 14));
        p.drawLine(QPointF(4, 5), QPointF(20, 5));
        p.drawLine(QPointF(9, 3), QPointF(15, 3));
        p.drawLine(QPointF(10, 10), QPointF(10, 18));
        p.drawLine(QPointF(14, 10), QPointF(14, 18));
        break;
    case Glyph::Refresh:
        // Leaves the first 60 degrees open at the upper right; the arrowhead's middle point lies
        // close to the arc's start at about (16, 5.1).
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(15, 3), QPointF(16, 5.2), QPointF(13.5, 6.5)}));
        break;
    case Glyph::Print:
        p.drawRect(QRectF(7, 3, 10, 5));
        p.drawRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
        p.drawRect(QRectF(7, 14, 10, 7));
        break;
    case Glyph::Save:
        p.drawPolygon(
            QPolygonF({QPointF(4, 4), QPointF(17, 4), QPointF(20, 7), QPointF(20, 20), QPointF(4, 20)}));
        p.drawRect(QRectF(8, 4, 8, 5));
        p.drawRect(QRectF(7, 13, 10, 7));
        break;
    case Glyph::Import:
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        p.drawPolyline(QPolygonF({QPointF(4, 15), QPointF(4, 20), QPointF(20, 20), QPointF(20, 15)}));
        break;
    case Glyph::Export:
        // Same tray as Import, with the arrow tip at y = 3 instead of 15.
        p.drawLine(QPointF(12, 15), QPointF(12, 3));
        p.drawPolyline(QPolygonF({QPointF(7, 8), QPointF(12, 3), QPointF(17, 8)}));
        p.drawPolyline(QPolygonF({QPointF(4, 15), QPointF(4, 20), QPointF(20, 20), QPointF(20, 15)}));
        break;
    case Glyph::Person:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        p.drawArc(QRectF(4, 14, 16, 12), 0, 180 * 16);
        break;
    case Glyph::Badge:
        p.drawRoundedRect(QRectF(4, 5, 16, 15), 2, 2);
        p.drawEllipse(QPointF(12, 11), 2.5, 2.5);
        p.drawLine(QPointF(8, 17), QPointF(16, 17));
        break;
    case Glyph::Clock:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawLine(QPointF(12, 7), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(15.5, 14));
        break;
    case Glyph::Calendar:
        p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        break;
    case Glyph::AddPhoto:
        p.drawRoundedRect(QRectF(2, 7, 16, 13), 2, 2);
        p.drawEllipse(QPointF(10, 13.5), 3.5, 3.5);
        p.drawLine(QPointF(19, 2), QPointF(19, 8));
        p.drawLine(QPointF(16, 5), QPointF(22, 5));
        break;
    case Glyph::EyeOff: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // A quadratic curve gets only halfway to its control point, so the lids peak at y = 7 and
        // y = 17, not 2 and 22.
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    }
    case Glyph::Receipt:
        p.drawPolygon(
            QPolygonF({QPointF(5, 3), QPointF(19, 3), QPointF(19, 21), QPointF(16.5, 19.5), QPointF(14, 21),
                       QPointF(12, 19.5), QPointF(10, 21), QPointF(7.5, 19.5), QPointF(5, 21)}));
        p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        break;
    case Glyph::Checklist:
        p.drawPolyline(QPolygonF({QPointF(3, 6), QPointF(5, 8), QPointF(8, 4)}));
        // The second tick repeats the first 9 units lower, as its line does.
        p.drawPolyline(QPolygonF({QPointF(3, 15), QPointF(5, 17), QPointF(8, 13)}));
        p.drawLine(QPointF(11, 6), QPointF(21, 6));
        p.drawLine(QPointF(11, 15), QPointF(21, 15));
        break;
    case Glyph::Pdf:
        p.drawPolygon(
            QPolygonF({QPointF(5, 2), QPointF(14, 2), QPointF(19, 7), QPointF(19, 22), QPointF(5, 22)}));
        // Adds the folded corner to the outline that Document uses.
        p.drawPolyline(QPolygonF({QPointF(14, 2), QPointF(14, 7), QPointF(19, 7)}));
        p.drawLine(QPointF(8, 13), QPointF(16, 13));
        p.drawLine(QPointF(8, 17), QPointF(16, 17));
        break;
    case Glyph::Check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    case Glyph::Pending:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case Glyph::Return:
        p.drawPolyline(QPolygonF({QPointF(8, 5), QPointF(4, 9), QPointF(8, 13)}));
        // The lambda builds the path in place; it starts at the arrow tip (4, 9) and bends back
        // through the same kind of curve as Undo.
        p.drawPath([] {
            QPainterPath path(QPointF(4, 9));
            path.lineTo(15, 9);
            path.cubicTo(QPointF(22, 9), QPointF(22, 19), QPointF(15, 19));
            path.lineTo(9, 19);
            return path;
        }());
        break;
    case Glyph::Info:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.drawPoint(QPointF(12, 7.5));
        break;
    case Glyph::Chevron:
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
        break;
    case Glyph::History:
        // A negative span runs clockwise: from 200 degrees by 310 to -110, which is 250, leaving a
        // 50-degree gap at the lower left.
        p.drawArc(QRectF(4, 4, 16, 16), 200 * 16, -310 * 16);
        p.drawPolyline(QPolygonF({QPointF(2.5, 9), QPointF(4.6, 11.6), QPointF(7.2, 9.6)}));
        p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12), QPointF(15, 14)}));
        break;
    }
}

// Adapts a glyph to QIcon by drawing on demand, so no fixed-size bitmap is stored and each
// requested size is rendered afresh.
class GlyphEngine : public QIconEngine
{
public:
    GlyphEngine(Glyph glyph, QColor color) : _glyph(glyph), _color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The palette is read at paint time, so an icon without its own colour takes up a new
        // palette the next time it is painted.
        QColor color = _color.isValid() ? _color : QApplication::palette().color(QPalette::ButtonText);
        // Sets the opacity to 40 percent, replacing any alpha the colour already had.
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.4f);
        // The qualifier is needed because the member function paint hides the free one.
        PosIcons::paint(painter, rect, _glyph, color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap has undefined content, so it must be cleared before the strokes go on.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // QIcon calls this when a shared icon has to detach; the caller owns the copy.
    QIconEngine* clone() const override { return new GlyphEngine(_glyph, _color); }

private:
    Glyph _glyph;
    // Invalid means follow the application palette.
    QColor _color;
};

} // namespace

void paint(QPainter* painter, const QRectF& rect, Glyph glyph, const QColor& color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    painter->translate(rect.center() - QPointF(side, side) / 2);
    painter->scale(side / 24.0, side / 24.0);
    // Arrows that point along the reading direction turn round when the interface reads right to left.
    const bool directional = glyph == Glyph::Back || glyph == Glyph::Logout || glyph == Glyph::Chevron;
    if (directional && QGuiApplication::layoutDirection() == Qt::RightToLeft) {
        painter->translate(24, 0);
        painter->scale(-1, 1);
    }
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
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

} // namespace PosIcons

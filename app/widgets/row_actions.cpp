/*
 * Paints a row's buttons into a table cell and turns mouse clicks on them into the triggered
 * signal. The buttons are not widgets: painting, hit testing and the size hint all take their
 * geometry from actionRects, so what is drawn and what can be clicked stay in step. The row map
 * comes from the model through RowTableModel::RowRole and decides which actions appear. A click
 * spans two events, with the pressed action's name kept in _pressed between them.
 */
#include "widgets/row_actions.h"

#include "widgets/row_table_model.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int iconSlot = 30;
constexpr int gap = 4;
constexpr int pillPadding = 14;

QVariantMap rowOf(const QModelIndex& index)
{
    return index.data(RowTableModel::RowRole).toMap();
}

} // namespace

RowActionDelegate::RowActionDelegate(QList<RowAction> actions, QObject* parent)
    : QStyledItemDelegate(parent), _actions(std::move(actions))
{
}

// An action without a predicate is shown for every row. The configured order is kept, and
// actionRects relies on it: its rectangle i belongs to action i of this list.
QList<RowAction> RowActionDelegate::shownFor(const QVariantMap& row) const
{
    QList<RowAction> shown;
    for (const RowAction& action : _actions)
        if (!action.shown || action.shown(row))
            shown.append(action);
    return shown;
}

QList<QRect> RowActionDelegate::actionRects(const QRect& cell, const QVariantMap& row) const
{
    const QFontMetrics metrics(QApplication::font());
    const QList<RowAction> shown = shownFor(row);
    QList<int> widths;
    int total = 0;
    for (const RowAction& action : shown) {
        const int width =
            action.label.isEmpty() ? iconSlot : metrics.horizontalAdvance(action.label) + 2 * pillPadding;
        widths.append(width);
        total += width;
    }
    // Gaps lie only between buttons, and the max keeps an empty list from giving a negative gap.
    // Three icons take 3 * 30 + 2 * 4 = 98; in a cell with left 0 and width 200, right() is 199,
    // so x starts at 98 and the last button ends 4 pixels before the edge.
    total += gap * std::max<qsizetype>(0, shown.size() - 1);
    // Right-aligned in the cell, as the trailing column of a row.
    int x = cell.right() - gap - total + 1;
    // A 40 pixel cell gets 28 pixel buttons starting 6 below its top; a 30 pixel cell gets 24
    // pixel ones starting 3 below.
    const int height = std::min(cell.height() - 6, 28);
    const int y = cell.top() + (cell.height() - height) / 2;
    QList<QRect> rects;
    for (int width : widths) {
        rects.append(QRect(x, y, width, height));
        x += width + gap;
    }
    return rects;
}

QString RowActionDelegate::actionAt(const QRect& cell, const QVariantMap& row, const QPoint& point) const
{
    // Both lists must come from the same row, since the index found in one is used in the other. A
    // point in a gap hits nothing.
    const QList<RowAction> shown = shownFor(row);
    const QList<QRect> rects = actionRects(cell, row);
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(point))
            return shown[i].name;
    return {};
}

void RowActionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    // The row's background and selection, without the cell's text.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // Has to follow initStyleOption, which fills the text in from the model.
    base.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

    const QVariantMap row = rowOf(index);
    const QList<RowAction> shown = shownFor(row);
    const QList<QRect> rects = actionRects(option.rect, row);
    // The view goes on to paint other cells with this painter, so pen, font and render hint are
    // put back afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < shown.size(); ++i) {
        const RowAction& action = shown[i];
        const QRect rect = rects[i];
        if (action.fill.isValid()) {
            QPainterPath pill;
            pill.addRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
            painter->fillPath(pill, action.fill);
            painter->setPen(Theme::onAccent);
            QFont font = option.font;
            font.setBold(true);
            painter->setFont(font);
            painter->drawText(rect, Qt::AlignCenter, action.label);
        } else {
            const QSize size(20, 20);
            const QRect target(rect.center() - QPoint(size.width() / 2, size.height() / 2), size);
            action.icon.paint(painter, target);
        }
    }
    painter->restore();
}

QSize RowActionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    // The cell here is only a stand: the distance between the first and last button does not
    // depend on its width. Rows without actions keep the base hint.
    const QList<QRect> rects = actionRects(QRect(0, 0, 1000, 40), rowOf(index));
    if (!rects.isEmpty())
        hint.setWidth(rects.last().right() - rects.first().left() + 2 * gap);
    return hint;
}

bool RowActionDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QVariantMap row = rowOf(index);
        const QString hit = actionAt(option.rect, row, mouse->position().toPoint());
        // The press is left to the view (its pressed row is what makes the release a click).
        if (event->type() == QEvent::MouseButtonPress) {
            _pressed = hit;
            return false;
        }
        // Taken and cleared in one step, so a release that misses leaves no old press behind for a
        // later one to match. Press and release must name the same action.
        const QString pressed = std::exchange(_pressed, QString());
        if (hit.isEmpty() || hit != pressed)
            return false;
        emit triggered(hit, row);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

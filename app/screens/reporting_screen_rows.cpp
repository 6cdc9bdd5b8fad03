/*
 * Shows report lines as a flat list in which every row is drawn by hand and no row has widgets of
 * its own. A new set of lines goes from the view to its model, whose reset makes the view repaint.
 * The delegate then takes the whole ReportLine straight from the model, because data() gives out
 * nothing but joined text. In the other direction, a click on a line with a chevron leaves the
 * view as a signal that carries the line's id.
 */
#include "screens/reporting_screen_rows.h"

#include "widgets/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyledItemDelegate>

// Swaps the whole list inside one reset, so views drop their old indexes before they ask for rows
// again. Changing _lines outside the begin and end calls would leave them with a stale row count.
void ReportRowsModel::setLines(QList<ReportLine> lines)
{
    beginResetModel();
    _lines = std::move(lines);
    endResetModel();
}

int ReportRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a view is asking for the children of a line, and a flat list has none.
    return parent.isValid() ? 0 : int(_lines.size());
}

QVariant ReportRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _lines.size())
        return {};
    const ReportLine& line = _lines.at(index.row());
    // Screen readers get the painted parts as one text, for instance "SALE-0042 - Ann · Cash: 5 ·
    // Due: 2 · 7.00". Without a badge that part is left out, so no empty separator appears.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        QStringList parts{line.title, line.subtitle};
        if (!line.badge.isEmpty())
            parts << line.badge;
        parts << line.amount;
        return parts.join(QStringLiteral(" · "));
    }
    return {};
}

namespace {

QColor tint(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

class ReportLineDelegate : public QStyledItemDelegate
{
public:
    ReportLineDelegate(ReportRowsModel* model, QObject* parent) : QStyledItemDelegate(parent), _model(model)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // The height must stay the same for every index, since the view is set to uniform item
        // sizes and may measure a single row for all of them.
        return {200, ReportRowsView::lineHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Reads by row without a range check, so the index has to belong to this model and the
        // list must not change outside a reset.
        const ReportLine& line = _model->lines().at(index.row());
        const QPalette& palette = option.palette;
        const QRect r = option.rect;
        // Laid out left to right, then mirrored into place when the view reads right to left (the
        // painter turns the texts' left and right alignment round by itself).
        const auto place = [&](const QRectF& box) {
            // In a right-to-left row 400 wide starting at 0, a box at x 12 with width 30 lands at
            // 400 - 12 - 30 = 358.
            return QRectF(QStyle::visualRect(option.direction, r, box.toAlignedRect()));
        };
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (line.chevron && (option.state & QStyle::State_MouseOver))
            p->fillRect(r, tint(palette.color(QPalette::Text), 0.05));
        p->setPen(QPen(palette.color(QPalette::Midlight), 1));
        p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());

        // The mark.
        const QRectF mark(r.left() + 12, r.center().y() - 15, 30, 30);
        p->setPen(Qt::NoPen);
        p->setBrush(tint(line.markColour, 0.14));
        p->drawEllipse(place(mark));
        PosIcons::paint(p, place(mark.adjusted(7, 7, -7, -7)), line.mark, line.markColour);

        // From the right: chevron, amount, badge.
        int right = r.right() - 12;
        // From here "right" is the edge of the space still free. In a row from 0 to 399 it starts
        // at 387, a chevron moves it to 363, an amount 60 wide to 291 and a badge 50 wide to 231.
        if (line.chevron) {
            PosIcons::paint(p, place(QRectF(right - 16, r.center().y() - 8, 16, 16)),
                            PosIcons::Glyph::Chevron, Theme::muted);
            right -= 24;
        }
        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics boldMetrics(bold);
        const int amountWidth = boldMetrics.horizontalAdvance(line.amount);
        p->setFont(bold);
        // A line that sets no amount colour holds an invalid QColor, which selects the normal text
        // colour.
        p->setPen(line.amountColour.isValid() ? line.amountColour : palette.color(QPalette::Text));
        p->drawText(place(QRectF(right - amountWidth, r.top(), amountWidth, r.height())),
                    Qt::AlignRight | Qt::AlignVCenter, line.amount);
        right -= amountWidth + 12;
        if (!line.badge.isEmpty()) {
            QFont small = option.font;
            small.setPointSizeF(option.font.pointSizeF() * 0.85);
            small.setBold(true);
            const QFontMetrics metrics(small);
            const int w = metrics.horizontalAdvance(line.badge) + 12;
            const QRectF badge(right - w, r.center().y() - 10, w, 20);
            p->setPen(Qt::NoPen);
            p->setBrush(tint(line.badgeColour, 0.14));
            p->drawRoundedRect(place(badge), 6, 6);
            p->setFont(small);
            p->setPen(line.badgeColour);
            p->drawText(place(badge), Qt::AlignCenter, line.badge);
            right -= w + 10;
        }

        // The texts in what is left.
        const int left = int(mark.right()) + 12;
        // With 231 left over and the texts starting at 54, they get 177 pixels and are elided to
        // that. The clamp keeps the width from going negative when amount and badge use up a
        // narrow row.
        const int width = std::max(0, right - left);
        p->setFont(bold);
        p->setPen(palette.color(QPalette::Text));
        p->drawText(place(QRectF(left, r.top() + 8, width, r.height() / 2 - 6)),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    boldMetrics.elidedText(line.title, Qt::ElideRight, width));
        QFont sub = option.font;
        sub.setPointSizeF(option.font.pointSizeF() * 0.9);
        p->setFont(sub);
        p->setPen(Theme::muted);
        p->drawText(place(QRectF(left, r.center().y() + 1, width, r.height() / 2 - 8)),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(sub).elidedText(line.subtitle, Qt::ElideRight, width));
        p->restore();
    }

private:
    ReportRowsModel* _model;
};

} // namespace

ReportRowsView::ReportRowsView(QWidget* parent) : QListView(parent), _model(new ReportRowsModel(this))
{
    setObjectName(QStringLiteral("reportRows"));
    setModel(_model);
    // The delegate is given the model itself because it needs the colours, glyph and flags that
    // data() does not return.
    setItemDelegate(new ReportLineDelegate(_model, this));
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The row is looked up again at click time, and lines without a chevron stay silent, so their
    // default id of 0 is not sent out.
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < _model->lines().size() &&
            _model->lines().at(index.row()).chevron)
            emit lineActivated(_model->lines().at(index.row()).id);
    });
}

void ReportRowsView::setLines(QList<ReportLine> lines)
{
    _model->setLines(std::move(lines));
}

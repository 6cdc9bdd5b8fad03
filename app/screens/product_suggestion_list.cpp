/*
 * Draws the rows of a product model straight onto the viewport, with no child widget per row. The
 * vertical scroll bar's value is the one offset between content and viewport: rowRect subtracts
 * it, rowAt adds it back, and both painting and mouse handling go through these two. A model reset
 * drops the hovered and pressed rows and returns to the top. A press and a release on the same row
 * make a tap, which leaves as rowTapped with that row's map.
 */
#include "screens/product_suggestion_list.h"

#include "services/app_translations.h"
#include "services/money.h"
#include "screens/product_list_model.h"
#include "services/settings_service.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

ProductSuggestionList::ProductSuggestionList(ProductListModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), _model(model)
{
    setObjectName(QStringLiteral("suggestionList"));
    setFrameShape(QFrame::NoFrame);
    // A click here leaves keyboard focus where it was, so typing can go on while the list is in
    // use.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events come only while a button is held, and hovering would mark
    // nothing.
    viewport()->setMouseTracking(true);
    // Both row indexes refer to the old rows, so they must not outlive a reset.
    connect(_model, &QAbstractItemModel::modelReset, this, [this] {
        _hovered = -1;
        _pressed = -1;
        verticalScrollBar()->setValue(0);
        updateScrollBar();
        viewport()->update();
    });
    updateScrollBar();
}

int ProductSuggestionList::rowCount() const
{
    return _model->rowCount();
}

QRect ProductSuggestionList::rowRect(int row) const
{
    return QRect(0, row * rowHeight - verticalScrollBar()->value(), viewport()->width(), rowHeight);
}

// Gives -1 outside the rows. A negative y is refused before the division, which rounds towards
// zero: y = -10 unscrolled would otherwise give row 0. Scrolled by 100, y = 10 gives 110 / 54, row
// 2.
int ProductSuggestionList::rowAt(const QPoint& point) const
{
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return -1;
    const int row = (point.y() + verticalScrollBar()->value()) / rowHeight;
    return row < rowCount() ? row : -1;
}

void ProductSuggestionList::updateScrollBar()
{
    const int content = rowCount() * rowHeight;
    // Ten rows in a viewport 300 high give 540 - 300, a range of 0 to 240. Rows that all fit give
    // 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(rowHeight / 2);
}

void ProductSuggestionList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

// Painting reads the offset from the scroll bar, so a repaint is all that a scroll needs.
void ProductSuggestionList::scrollContentsBy(int, int)
{
    viewport()->update();
}

void ProductSuggestionList::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), palette().color(QPalette::Base));
    const int count = rowCount();
    if (count == 0)
        return;
    // A rect from 0 to 299, scrolled by 100, covers rows 1 to 7. The clamp on the last row keeps
    // the empty space below the list from asking for rows that don't exist.
    const int first = std::max(0, (event->rect().top() + verticalScrollBar()->value()) / rowHeight);
    const int last = std::min(count - 1, (event->rect().bottom() + verticalScrollBar()->value()) / rowHeight);
    for (int row = first; row <= last; ++row)
        paintRow(&p, rowRect(row), _model->rowAt(row), row == 0, row == _hovered);
}

void ProductSuggestionList::paintRow(QPainter* p, const QRect& r, const QVariantMap& row, bool first,
                                     bool hovered) const
{
    const QPalette& pal = palette();
    if (hovered)
        p->fillRect(r, pal.color(QPalette::AlternateBase));
    if (!first) {
        p->setPen(pal.color(QPalette::Mid).lighter(140));
        p->drawLine(r.topLeft(), r.topRight());
    }
    QFont bold = font();
    bold.setBold(true);
    const QString price =
        SettingsService::currency() + Money::amount(row.value(QStringLiteral("price")).toDouble(), 2);
    // Measured in bold because the price is drawn in bold; the text gets the width that is left.
    const int priceWidth = QFontMetrics(bold).horizontalAdvance(price) + 4;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect content = r.adjusted(14, 6, -14, -6);
    // QRect::right() is the last pixel inside, hence the + 1: with a right edge of 285 and a width
    // of 60 the box starts at 226 and ends at 285.
    const QRect priceBox =
        rtl ? QRect(content.left(), content.top(), priceWidth, content.height())
            : QRect(content.right() - priceWidth + 1, content.top(), priceWidth, content.height());
    const QRect textBox = content.adjusted(rtl ? priceWidth + 8 : 0, 0, rtl ? 0 : -(priceWidth + 8), 0);
    const Qt::Alignment lead = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);

    const QFontMetrics fm(font());
    const QRect titleBox(textBox.left(), textBox.top(), textBox.width(), textBox.height() / 2);
    const QRect subBox(textBox.left(), titleBox.bottom() + 1, textBox.width(),
                       textBox.height() - titleBox.height());
    p->setFont(font());
    p->setPen(pal.color(QPalette::Text));
    p->drawText(
        titleBox, lead,
        fm.elidedText(row.value(QStringLiteral("name")).toString(), Qt::ElideRight, titleBox.width()));

    const QString barcode = row.value(QStringLiteral("barcode")).toString();
    // The cast drops a fraction: 7.9 is shown as 7.
    const QString stock = AppTranslations::translate(QStringLiteral("stock")) + QStringLiteral(": ") +
                          QString::number(qint64(row.value(QStringLiteral("stock")).toDouble()));
    const QString subtitle = barcode.isEmpty() ? stock : barcode + QStringLiteral(" \u00B7 ") + stock;
    QFont small = font();
    // A 10 point font gives 8.8 points; 6 is the floor.
    small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.88));
    p->setFont(small);
    p->setPen(pal.color(QPalette::PlaceholderText));
    p->drawText(subBox, lead, QFontMetrics(small).elidedText(subtitle, Qt::ElideRight, subBox.width()));

    p->setFont(bold);
    p->setPen(Theme::isDark() ? Theme::seed.lighter(140) : Theme::seed);
    p->drawText(priceBox, Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight), price);
}

void ProductSuggestionList::mousePressEvent(QMouseEvent* event)
{
    // Another button stores -1, which also cancels a tap begun with the left one.
    _pressed = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
}

void ProductSuggestionList::mouseReleaseEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    // The test for row >= 0 matters: a press and a release both off the rows would match as -1 and
    // -1.
    const bool tap = event->button() == Qt::LeftButton && row >= 0 && row == _pressed;
    // Cleared before the signal, so a slot that resets the model finds no press pending.
    _pressed = -1;
    if (tap)
        emit rowTapped(_model->rowAt(row));
}

void ProductSuggestionList::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (row != _hovered) {
        _hovered = row;
        viewport()->update();
    }
}

void ProductSuggestionList::leaveEvent(QEvent* event)
{
    // No move event follows once the pointer is outside, so the mark has to be taken off here.
    QAbstractScrollArea::leaveEvent(event);
    if (_hovered >= 0) {
        _hovered = -1;
        viewport()->update();
    }
}

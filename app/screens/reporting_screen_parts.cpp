/*
 * Builds small shared widgets for the reporting tabs: a centred message, a tinted footer of
 * figures, and a strip of figures that reflows with its width. The footer is one row laid out
 * once, while SummaryStrip keeps its items and moves them between one and two grid rows when a
 * resize crosses its threshold. Both make the widgets they are given their own children.
 */
#include "screens/reporting_screen_parts.h"

#include "widgets/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>

namespace ReportingParts {

QLabel* centredText(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::muted)));
    return label;
}

QString rgba(const QColor& colour, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(alpha);
}

QWidget* footer(const QList<QWidget*>& items, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("reportFooter"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
        QStringLiteral("QWidget#reportFooter { background: %1; border-top: 1px solid palette(midlight); }")
            .arg(rgba(Theme::accent(), 0.05)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    for (QWidget* item : items) {
        item->setParent(bar);
        row->addWidget(item, 1);
    }
    return bar;
}

SummaryStrip::SummaryStrip(QList<QWidget*> items, int oneRowFrom, QWidget* parent)
    : QWidget(parent), _items(std::move(items)), _oneRowFrom(oneRowFrom), _grid(new QGridLayout(this))
{
    setObjectName(QStringLiteral("summaryStrip"));
    // A QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("QWidget#summaryStrip { background: %1; border-top: 1px solid palette(midlight); }")
            .arg(rgba(Theme::accent(), 0.05)));
    _grid->setContentsMargins(12, 10, 12, 10);
    _grid->setHorizontalSpacing(8);
    _grid->setVerticalSpacing(10);
    for (QWidget* item : _items)
        item->setParent(this);
    _arrange(1);
}

void SummaryStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _arrange(event->size().width() >= _oneRowFrom ? 1 : 2);
}

void SummaryStrip::_arrange(int rows)
{
    if (rows == _rows)
        return;
    _rows = rows;
    for (QWidget* item : _items)
        _grid->removeWidget(item);
    // Rounds up, so the last row may be shorter: six items in two rows give (6 + 1) / 2 = 3 per
    // row, and item 4 lands in row 1, column 1.
    const int perRow = int((_items.size() + rows - 1) / rows);
    for (int i = 0; i < _items.size(); ++i)
        _grid->addWidget(_items[i], i / perRow, i % perRow);
    // Going from one row to two must reset columns 3 to 5 to 0, or those empty columns would keep
    // their share of the width.
    for (int c = 0; c < 6; ++c)
        _grid->setColumnStretch(c, c < perRow ? 1 : 0);
}

} // namespace ReportingParts

/*
 * Builds two chart widgets from report rows: bars with a short-labelled value axis, and a ring of
 * shares beside a scrolling legend. Each constructor computes its figures, labels and series once,
 * so changed data needs a new widget. Only the bar width is adjusted later, each time the plot
 * area changes. The static helpers turn values into label texts and the axis top, and the
 * constructors rely on them for empty or zero data.
 */
#include "screens/dashboard_screen_charts.h"

#include "widgets/elided_label.h"
#include "widgets/theme.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int animationMs = 150;

QFont labelFont()
{
    QFont font;
    font.setPointSizeF(9);
    return font;
}

// A round step that cuts the axis into about four parts.
double niceStep(double top)
{
    const double raw = top / 4;
    // Also keeps zero away from the logarithm below, which has no finite value there.
    if (raw <= 0)
        return 1;
    // The power of ten at or below raw. For a top of 1150, raw is 287.5 and the magnitude 100;
    // 100, 200 and 250 are too small, so the step is 500.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (factor * magnitude >= raw)
            return factor * magnitude;
    // Reached only if rounding in the logarithm leaves the magnitude slightly too low, since ten
    // times it otherwise covers raw.
    return 10 * magnitude;
}

// Shared by both charts. The built-in legend is hidden because the donut writes its own and the
// bars need none.
void prepareChart(QChart* chart)
{
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(0, 4, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::SeriesAnimations);
    chart->setAnimationDuration(animationMs);
}

} // namespace

// ---- Bars ----

QString DashboardBarChart::axisLabel(double value)
{
    // From 1000 on, values are rounded to whole thousands, so 1400 reads "1k" and 1500 "2k".
    // Smaller ones lose their fraction: 999.9 reads "999".
    if (value >= 1000)
        return QString::number(qint64(std::round(value / 1000))) + QStringLiteral("k");
    return QString::number(qint64(std::trunc(value)));
}

QString DashboardBarChart::barLabel(const QString& text)
{
    // Keeps the end of the text, where a date differs most from its neighbours: "2024-03-15"
    // becomes "03-15" and "2024-03" becomes "24-03".
    return text.size() > 5 ? text.right(5) : text;
}

double DashboardBarChart::axisTop(const QList<double>& values)
{
    // Leaves 15 percent of air above the highest bar, so 1000 gives 1150. With no values, or none
    // above zero, the top is 1, which keeps the axis range from being empty.
    const double largest = values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
    return largest > 0 ? largest * 1.15 : 1;
}

DashboardBarChart::DashboardBarChart(const QList<QVariantMap>& rows, const QString& labelKey,
                                     const QColor& colour, QWidget* parent)
    : QChartView(parent)
{
    setObjectName(QStringLiteral("barChart"));
    setFixedHeight(chartHeight);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent;"));

    // The newest come first; the oldest of those shown stands at the left.
    const QList<QVariantMap> shown = rows.mid(0, maxBars);
    // Walks backwards and fills both lists together, so a value and its label share an index.
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        _values.append(it->value(QStringLiteral("total_amount")).toDouble());
        _labels.append(barLabel(it->value(labelKey).toString()));
    }
    _top = axisTop(_values);

    auto* chart = new QChart;
    prepareChart(chart);
    auto* set = new QBarSet(QString());
    for (double value : std::as_const(_values))
        set->append(value);
    set->setColor(colour);
    set->setBorderColor(colour);
    _series = new QBarSeries;
    _series->append(set);
    // The series has to be in the chart before an axis can be attached to it. The chart owns
    // series and axes, and setChart below hands the chart to the view.
    chart->addSeries(_series);

    auto* categories = new QBarCategoryAxis;
    categories->append(_labels);
    categories->setGridLineVisible(false);
    categories->setLineVisible(false);
    categories->setLabelsFont(labelFont());
    categories->setLabelsColor(Theme::muted);
    chart->addAxis(categories, Qt::AlignBottom);
    _series->attachAxis(categories);

    // A category axis lets each grid line carry free text such as "2k"; the position setting puts
    // that text at the line and not between two lines.
    _valueAxis = new QCategoryAxis;
    _valueAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    _valueAxis->setRange(0, _top);
    _valueAxis->setStartValue(0);
    const double step = niceStep(_top);
    QStringList used;
    // Starts at 1, so zero gets no label. The small allowance keeps a last step that rounding puts
    // just above the top. With a top of 1150 and a step of 500 the labels are "500" and "1k".
    for (int k = 1; k * step <= _top + 1e-9; ++k) {
        const QString text = axisLabel(k * step);
        // Small ranges give equal labels for neighbouring steps; each is written once.
        if (used.contains(text))
            continue;
        used.append(text);
        _valueAxis->append(text, k * step);
    }
    _valueAxis->setLineVisible(false);
    QColor grid = Theme::muted;
    grid.setAlphaF(0.25f);
    _valueAxis->setGridLinePen(QPen(grid, 0.5));
    _valueAxis->setLabelsFont(labelFont());
    _valueAxis->setLabelsColor(Theme::muted);
    chart->addAxis(_valueAxis, Qt::AlignLeft);
    _series->attachAxis(_valueAxis);
    setChart(chart);
    // The plot area gets its real size only when the chart is laid out, so the bar width is worked
    // out on this signal and again after each resize.
    connect(chart, &QChart::plotAreaChanged, this, [this] { _fitBarWidth(); });
}

QStringList DashboardBarChart::valueLabels() const
{
    return _valueAxis->categoriesLabels();
}

void DashboardBarChart::_fitBarWidth()
{
    if (_values.isEmpty())
        return;
    // Qt takes the bar width as a share of the category's slot. Ten bars on a plot 300 wide have
    // slots of 30, so the share is barWidth / 30; the limit of 1 stops bars from overlapping on a
    // narrow plot.
    const double slot = chart()->plotArea().width() / double(_values.size());
    if (slot > 0)
        _series->setBarWidth(std::min(1.0, barWidth / slot));
}

// ---- Donut ----

QString DashboardDonut::percentText(double amount, double sum)
{
    // Guards the division. Each share is rounded by itself, so three equal amounts read 33% each
    // and add up to 99%.
    if (sum == 0)
        return QStringLiteral("0%");
    return QString::number(qint64(std::round(amount / sum * 100))) + QStringLiteral("%");
}

DashboardDonut::DashboardDonut(const QList<QVariantMap>& rows, const QList<QColor>& colours, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("donut"));
    setFixedHeight(bandHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    double sum = 0;
    for (const QVariantMap& group : rows)
        sum += group.value(QStringLiteral("total_amount")).toDouble();

    auto* chart = new QChart;
    prepareChart(chart);
    // Replaces the top margin of 4 set by prepareChart, so the ring can use the full height.
    chart->setMargins(QMargins(0, 0, 0, 0));
    _series = new QPieSeries;
    // A hole of 46 inside a ring of 26.
    _series->setPieSize(144.0 / bandHeight);
    // Sizes are fractions of the plot's shorter side. The outer radius is 46 + 26 = 72, a diameter
    // of 144, and the hole takes 46/72 of that, which is 92.
    _series->setHoleSize(46.0 / 72.0 * 144.0 / bandHeight);
    auto* legend = new QWidget;
    legend->setObjectName(QStringLiteral("donutLegend"));
    auto* lines = new QVBoxLayout(legend);
    lines->setContentsMargins(0, 4, 0, 4);
    lines->setSpacing(4);
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap& group = rows.at(i);
        // Colours repeat when there are more groups than colours, so the list must not be empty
        // once there are rows.
        const QColor colour = colours.at(i % colours.size());
        const double amount = group.value(QStringLiteral("total_amount")).toDouble();
        const QString name = group.value(QStringLiteral("group_name")).toString();
        // A negative amount cannot be drawn as a slice and counts as 0 in the ring; its legend
        // line is written all the same.
        QPieSlice* slice = _series->append(name, std::max(0.0, amount));
        slice->setColor(colour);
        // A border in the background colour looks like a gap between the slices.
        slice->setBorderColor(palette().color(QPalette::Base));
        slice->setBorderWidth(2);
        slice->setLabelVisible(false);

        auto* line = new QWidget(legend);
        line->setObjectName(QStringLiteral("legendLine"));
        auto* lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(0, 0, 0, 0);
        lineRow->setSpacing(6);
        auto* square = new QLabel(line);
        square->setFixedSize(9, 9);
        square->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::css(colour)));
        auto* label = new ElidedLabel(name, line);
        label->setObjectName(QStringLiteral("legendName"));
        label->setStyleSheet(QStringLiteral("font-size: 11pt;"));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        const QString percent = percentText(amount, sum);
        _percentages.append(percent);
        auto* share = new QLabel(percent, line);
        share->setObjectName(QStringLiteral("legendPercent"));
        share->setTextFormat(Qt::PlainText);
        lineRow->addWidget(square);
        lineRow->addWidget(label, 1);
        lineRow->addWidget(share);
        line->setAccessibleName(name + QStringLiteral(" ") + percent);
        lines->addWidget(line);
    }
    // Keeps a short legend at the top of its area instead of spreading the lines over the height.
    lines->addStretch(1);
    chart->addSeries(_series);

    _view = new QChartView(chart, this);
    _view->setObjectName(QStringLiteral("donutChart"));
    _view->setRenderHint(QPainter::Antialiasing);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setStyleSheet(QStringLiteral("background: transparent;"));
    row->addWidget(_view, 1);

    // The legend has a fixed width and scrolls down when there are many groups, while the ring
    // takes the remaining width.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("legendScroll"));
    scroll->setFixedWidth(legendWidth);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(legend);
    row->addWidget(scroll);
}

#include "screens/dashboard_screen.h"

#include "screens/dashboard_screen_charts.h"
#include "services/clock.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/report_period.h"
#include "services/sync_service.h"
#include "widgets/elided_label.h"
#include "widgets/pos_icons.h"
#include "widgets/state_stack.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using PosIcons::Glyph;

namespace {

// Used for the content's margins in _render and for the width in _listWidth, so tiles sized from
// that width fit between the margins.
constexpr int listMargin = 12;
constexpr int itemGap = 12;
constexpr int tileGap = 8;

// A missing key or a value that is not a number gives 0, so an empty report row shows as zero.
double numberOf(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toDouble();
}

// Writes the colour for a style sheet, with alpha as a fraction from 0 to 1: red 10, green 20,
// blue 30 at 0.18 become "rgba(10, 20, 30, 0.18)".
QString tint(const QColor& colour, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(alpha);
}

// A tile's value: one line, its font shrunk until the text fits the width.
class FitLabel : public QLabel
{
public:
    FitLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        // Ignoring the text's own width lets the tile decide how wide the label is; paintEvent
        // then fits the font to that width.
        setTextFormat(Qt::PlainText);
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    // Shrinks a copy of the font, so each paint starts again from the set size and the text grows
    // back when there is room. From 17 points the loop takes at most 22 half-point steps down to
    // 6; text still too wide then is cut at the label's edge.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QFont f = font();
        const QString content = text();
        while (f.pointSizeF() > 6 && QFontMetrics(f).horizontalAdvance(content) > width())
            f.setPointSizeF(f.pointSizeF() - 0.5);
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, content);
    }
};

// A bar of 5 filled to a share of its width.
class ShareBar : public QWidget
{
public:
    ShareBar(double share, QColor colour, QWidget* parent) : QWidget(parent), _share(share), _colour(colour)
    {
        setObjectName(QStringLiteral("shareBar"));
        setFixedHeight(5);
    }
    double share() const { return _share; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor track = _colour;
        track.setAlphaF(0.12f);
        p.setBrush(track);
        p.drawRoundedRect(rect(), 2.5, 2.5);
        // A share of 0.5 on a bar 200 wide fills 100. Shares above 1 stop at the full width, and
        // zero or less leaves only the pale track.
        if (_share > 0) {
            p.setBrush(_colour);
            p.drawRoundedRect(QRectF(0, 0, width() * std::min(1.0, _share), height()), 2.5, 2.5);
        }
    }

private:
    double _share;
    QColor _colour;
};

// Plain text format matters for names and other stored data: by default a QLabel would render text
// that looks like HTML as markup.
QLabel* plainLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

DashboardScreen::DashboardScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("dashboardScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("dashboardList"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* stack = new StateStack(_scroll, this);
    _stack = stack;
    column->addWidget(stack);
    // Must come after _scroll and _stack are set: _load calls _render before its first wait, and
    // that already uses the stack.
    _startLoad();
    SyncService::instance().dataVersionNotifier.listen(this, [this](const int&) { _onSyncUpdate(); });
}

DashboardScreen::~DashboardScreen() = default;

// Skipped during a load, because the _render at the end of _load builds the texts afresh anyway.
void DashboardScreen::rebuild()
{
    // Fixed English texts; the money texts take the symbol of the moment.
    if (!_loading)
        _render();
}

void DashboardScreen::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    const int width = _listWidth();
    // Packs both thresholds into one number: a width of 400 gives 0, 500 gives 1 and 800 gives 3.
    // _render stores the result of the same formula, and the two must stay alike, or resizes would
    // rebuild the page without need.
    const int layoutClass = (width >= wideFrom ? 2 : 0) + (width >= headerOneLineFrom ? 1 : 0);
    if (!_loading && layoutClass != _layoutClass)
        _render();
}

int DashboardScreen::_listWidth() const
{
    // The scroll bar's room is left out only when it shows.
    const QScrollBar* bar = _scroll->verticalScrollBar();
    const int gutter = bar->isVisible() ? bar->width() : 0;
    // A page 800 wide with a visible bar of 14 leaves 800 - 14 - 24 = 762. The lower limit of 0
    // covers a page narrower than its margins.
    return std::max(0, width() - gutter - 2 * listMargin);
}

// ---- Loading ----

void DashboardScreen::_startLoad()
{
    // Does not wait for a load already under way; _load numbers its runs so that overlapping ones
    // cannot mix their figures.
    runDetached(_load(), "DASHBOARD LOAD ERROR:");
}

void DashboardScreen::_onSyncUpdate()
{
    _startLoad();
}

// Clicking the period already shown loads nothing. The new value has to be stored before
// _startLoad, since _load reads _period to choose its range.
void DashboardScreen::_setPeriod(_Period period)
{
    if (period == _period)
        return;
    _period = period;
    _startLoad();
}

QCoro::Task<> DashboardScreen::_load()
{
    QPointer self(this);
    const int load = ++_loadsStarted;
    _loading = true;
    _render();

    const QDate today = Clock::now().date();
    const QDateTime allTime = ReportPeriod::dayStart(QDate(2000, 1, 1));
    QDateTime from = allTime;
    if (_period == _Period::today)
        from = ReportPeriod::dayStart(today);
    else if (_period == _Period::thisMonth)
        from = ReportPeriod::dayStart(QDate(today.year(), today.month(), 1));
    const QDateTime to = ReportPeriod::dayEnd(today);
    const QString shop = shopId;
    DatabaseHelper& store = DatabaseHelper::instance();

    const QVariantMap financial = co_await store.getFinancialSummary(shop, from, to);
    if (!self)
        co_return;
    const QVariantMap payments = co_await store.getPaymentTypesReport(shop, from, to);
    if (!self)
        co_return;
    const QVariantMap drawer = co_await store.getCashDrawerSummary(shop, from, to);
    if (!self)
        co_return;
    // The charts draw only their newest bars; the store reads only those days and months.
    auto daily = co_await store.getDailySalesReport(shop, from, to, DashboardBarChart::maxBars);
    if (!self)
        co_return;
    // The monthly chart covers all time whatever the period.
    auto monthly = co_await store.getMonthlySalesReport(shop, allTime, to, DashboardBarChart::maxBars);
    if (!self)
        co_return;
    auto products = co_await store.getTopProductsInRange(shop, from, to);
    if (!self)
        co_return;
    auto groups = co_await store.getCategorySalesReport(shop, from, to);
    if (!self)
        co_return;
    auto customers = co_await store.getTopCustomers(shop, from, to);
    if (!self)
        co_return;
    // The panel lists only the largest balances; the tile adds up all of them.
    auto due = co_await store.getDueSummary(shop, dueShown);
    if (!self)
        co_return;
    auto lowStock = co_await store.getLowStockProducts(shop);
    if (!self || load != _loadsStarted)
        co_return; // gone, or a newer load is on its way

    _totalSales = numberOf(financial, "total_sales");
    _profit = numberOf(financial, "profit");
    _cash = numberOf(payments, "cash");
    _cardSales = numberOf(payments, "card");
    _netCash = numberOf(drawer, "net_cash");
    _totalDue = due.total;
    _dailySales = std::move(daily);
    _monthlySales = std::move(monthly);
    _topProducts = std::move(products);
    _productGroups = std::move(groups);
    _topCustomers = std::move(customers);
    _dueCustomers = std::move(due.largest);
    _lowStock = std::move(lowStock);
    _loading = false;
    ++_loadsFinished;
    _render();
}

// ---- The page ----

QString DashboardScreen::_money(double value)
{
    return Money::format(value, 0);
}

void DashboardScreen::_render()
{
    // The cast relies on the constructor, which puts a StateStack into this QStackedWidget
    // pointer.
    auto* stack = static_cast<StateStack*>(_stack);
    if (_loading) {
        // The previous content stays in the scroll area during the load, which also keeps the
        // scroll position for the swap below.
        stack->setState(StateStack::State::Loading);
        return;
    }
    const int width = _listWidth();
    _layoutClass = (width >= wideFrom ? 2 : 0) + (width >= headerOneLineFrom ? 1 : 0);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(listMargin, listMargin, listMargin, 16);
    column->setSpacing(itemGap);
    column->addWidget(_header(width));
    column->addWidget(_kpiGrid(width));
    column->addWidget(_responsivePair(
        _card(_bar(_monthlySales, QStringLiteral("month"), Theme::accent()), QStringLiteral("Monthly Sales")),
        _card(_bar(_dailySales, QStringLiteral("day"), Theme::success), QStringLiteral("Daily Sales")),
        width));
    column->addWidget(_responsivePair(_card(_rankList(_topProducts, QStringLiteral("product_name")),
                                            QStringLiteral("Top Products (Top 5)")),
                                      _card(_donut(), QStringLiteral("Top Product Groups")), width));
    column->addWidget(_responsivePair(
        _card(_rankList(_topCustomers, QStringLiteral("customer_name")), QStringLiteral("Top Customers")),
        _card(_dueList(), QStringLiteral("Customers with Due")), width));
    column->addWidget(_card(_lowStockList(), QStringLiteral("Low Stock Products")));
    // Takes up spare height, so the cards stay at the top when the window is taller than the page.
    column->addStretch(1);

    // Has to be read before the widget is taken out, because the swap changes the scroll bar's
    // range and value.
    const int scrolled = _scroll->verticalScrollBar()->value();
    // Taken out first because setWidget would delete the old content at once. A button inside that
    // content may have led here by its click, so deleteLater waits until control is back in the
    // event loop.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(content);
    _content = content;
    if (old)
        old->deleteLater();
    // The scroll bar limits the value to its new range, so shorter content ends up at its bottom.
    _scroll->verticalScrollBar()->setValue(scrolled);
    stack->setState(StateStack::State::Content);
}

QWidget* DashboardScreen::_header(int width)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("dashboardHeader"));
    auto* title = plainLabel(QStringLiteral("Dashboard"), QStringLiteral("dashboardTitle"), header);
    title->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: 700;"));

    auto* choice = new QWidget;
    choice->setObjectName(QStringLiteral("periodChoice"));
    auto* segments = new QHBoxLayout(choice);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // In an exclusive group a click on the checked button does not uncheck it, so one period stays
    // marked.
    auto* group = new QButtonGroup(choice);
    group->setExclusive(true);
    const struct
    {
        _Period period;
        const char* name;
        const char* text;
    } entries[] = {{_Period::today, "period_today", "Today"},
                   {_Period::thisMonth, "period_thisMonth", "This Month"},
                   {_Period::all, "period_all", "All"}};
    for (const auto& entry : entries) {
        auto* button = new QPushButton(QLatin1String(entry.text), choice);
        button->setObjectName(QLatin1String(entry.name));
        button->setAccessibleName(QLatin1String(entry.text));
        button->setCheckable(true);
        // The header is built anew by each render, so the mark has to come from _period and not
        // from the earlier button.
        button->setChecked(entry.period == _period);
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid palette(mid); padding: 5px 14px; } "
                           "QPushButton:checked { background: %1; color: %2; border-color: %1; }")
                .arg(tint(Theme::accent(), 0.18), Theme::css(Theme::accent())));
        group->addButton(button);
        // The lambda outlives the local entries array and must hold the period by value. It
        // listens to clicked, which setChecked does not emit and which the button losing its mark
        // does not send either.
        const _Period period = entry.period;
        connect(button, &QPushButton::clicked, this, [this, period] { _setPeriod(period); });
        segments->addWidget(button);
    }
    // The desktop stands in for the pull at the list's top edge with a refresh button.
    auto* refresh = new QToolButton(choice);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setIcon(PosIcons::icon(Glyph::Refresh));
    refresh->setAutoRaise(true);
    setIconButtonTip(refresh, QStringLiteral("Refresh"));
    connect(refresh, &QToolButton::clicked, this, &DashboardScreen::_startLoad);
    segments->addSpacing(6);
    segments->addWidget(refresh);

    if (width >= headerOneLineFrom) {
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(title, 1);
        row->addWidget(choice);
        header->setProperty("oneLine", true);
    } else {
        auto* lines = new QVBoxLayout(header);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(title);
        // On a narrow page the buttons get a line of their own that scrolls sideways instead of
        // forcing the page wider.
        auto* scroll = new QScrollArea(header);
        scroll->setObjectName(QStringLiteral("periodScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(choice);
        // Room for the buttons plus a horizontal scroll bar, so the bar does not cover them when
        // it appears.
        scroll->setFixedHeight(choice->sizeHint().height() +
                               scroll->horizontalScrollBar()->sizeHint().height());
        lines->addWidget(scroll);
        header->setProperty("oneLine", false);
    }
    return header;
}

QWidget* DashboardScreen::_kpiGrid(int width)
{
    const int perRow = width >= wideFrom ? 3 : 2;
    // At a width of 800, three tiles with two gaps of 8 get (800 - 16) / 3 = 261 each; at 500, two
    // tiles get (500 - 8) / 2 = 246.
    const int tileWidth = std::max(0, (width - (perRow - 1) * tileGap) / perRow);
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("kpiGrid"));
    grid->setProperty("tilesPerRow", perRow);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(tileGap);
    layout->setVerticalSpacing(tileGap);
    const struct
    {
        const char* label;
        double value;
        QColor colour;
        Glyph icon;
    } tiles[] = {
        {"Total Sales", _totalSales, Theme::info, Glyph::Chart},
        {"Total Due", _totalDue, Theme::error, Glyph::Due},
        {"Profit", _profit, Theme::success, Glyph::Payments},
        {"Cash", _cash, Theme::sky, Glyph::Cash},
        {"Card", _cardSales, Theme::violet, Glyph::Card},
        {"Net Cash", _netCash, Theme::warning, Glyph::Wallet},
    };
    // The limit must match the length of tiles. With three to a row, tile 4 lands in row 1, column
    // 1; with two, in row 2, column 0.
    for (int i = 0; i < 6; ++i) {
        QWidget* tile =
            _kpi(QLatin1String(tiles[i].label), _money(tiles[i].value), tiles[i].colour, int(tiles[i].icon));
        tile->setFixedWidth(tileWidth);
        layout->addWidget(tile, i / perRow, i % perRow);
    }
    // An empty column behind the last tile takes the leftover width, so the fixed-width tiles stay
    // together at the left.
    layout->setColumnStretch(perRow, 1);
    return grid;
}

// The icon is a Glyph passed as int: _kpiGrid casts it one way and this method casts it back, so
// only Glyph values make sense here.
QWidget* DashboardScreen::_kpi(const QString& label, const QString& value, const QColor& colour, int icon)
{
    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("kpiTile"));
    // The selector names the tile because QLabel is a QFrame too; without the name the labels
    // inside would get the border and background as well.
    tile->setStyleSheet(
        QStringLiteral("QFrame#kpiTile { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(tint(colour, 0.08), tint(colour, 0.20)));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    auto* mark = new QLabel(tile);
    mark->setPixmap(PosIcons::icon(Glyph(icon), colour).pixmap(16, 16));
    auto* caption = new ElidedLabel(label, tile);
    caption->setObjectName(QStringLiteral("kpiLabel"));
    caption->setStyleSheet(QStringLiteral("font-size: 11pt; color: %1;").arg(Theme::css(Theme::muted)));
    caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(mark);
    top->addWidget(caption, 1);
    auto* figure = new FitLabel(value, tile);
    figure->setObjectName(QStringLiteral("kpiValue"));
    QFont big = figure->font();
    big.setPointSizeF(17);
    big.setBold(true);
    figure->setFont(big);
    // Reserves the height of the full-size font, so a tile does not get lower when FitLabel
    // shrinks its text.
    figure->setMinimumHeight(QFontMetrics(big).height());
    column->addLayout(top);
    column->addWidget(figure);
    tile->setAccessibleName(label + QStringLiteral(": ") + value);
    return tile;
}

// Takes over the content: it becomes a child of the card and is deleted with it. The title
// property carries the heading on the frame itself.
QWidget* DashboardScreen::_card(QWidget* content, const QString& title)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("dashboardCard"));
    card->setProperty("title", title);
    card->setAccessibleName(title);
    card->setStyleSheet(
        QStringLiteral("QFrame#dashboardCard { border: 1px solid palette(midlight); border-radius: 12px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    auto* heading = plainLabel(title, QStringLiteral("cardTitle"), card);
    heading->setStyleSheet(QStringLiteral("font-size: 12.5pt; font-weight: 600;"));
    column->addWidget(heading);
    content->setParent(card);
    column->addWidget(content);
    return card;
}

QWidget* DashboardScreen::_responsivePair(QWidget* first, QWidget* second, int width)
{
    auto* pair = new QWidget;
    pair->setObjectName(QStringLiteral("panelPair"));
    const bool sideBySide = width >= wideFrom;
    pair->setProperty("sideBySide", sideBySide);
    // The casts give both branches one type, which the conditional operator needs.
    QBoxLayout* layout = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout(pair))
                                    : static_cast<QBoxLayout*>(new QVBoxLayout(pair));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(itemGap);
    first->setParent(pair);
    second->setParent(pair);
    if (sideBySide) {
        // With their own width hints ignored and equal stretch, the two cards share the row
        // evenly: 732 less the gap of 12 gives 360 each. AlignTop lets the shorter card keep its
        // height.
        first->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        second->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(first, 1, Qt::AlignTop);
        layout->addWidget(second, 1, Qt::AlignTop);
    } else {
        layout->addWidget(first);
        layout->addWidget(second);
    }
    return pair;
}

QWidget* DashboardScreen::_bar(const QList<QVariantMap>& rows, const QString& labelKey, const QColor& colour)
{
    if (rows.isEmpty())
        return _empty();
    return new DashboardBarChart(rows, labelKey, colour);
}

QWidget* DashboardScreen::_donut()
{
    if (_productGroups.isEmpty())
        return _empty();
    // Six colours, given out in this order; DashboardDonut starts over with the first for a
    // seventh group.
    const QList<QColor> colours{Theme::accent(), Theme::success, Theme::warning,
                                Theme::violet,   Theme::sky,     Theme::error};
    return new DashboardDonut(_productGroups, colours);
}

// Keeps the order of the rows as delivered and numbers the first five. Bars are measured against
// the largest total of all rows: totals of 400, 300 and 100 give shares of 1, 0.75 and 0.25.
QWidget* DashboardScreen::_rankList(const QList<QVariantMap>& rows, const QString& nameKey)
{
    if (rows.isEmpty())
        return _empty();
    double largest = 0;
    for (const QVariantMap& row : rows)
        largest = std::max(largest, numberOf(row, "total_amount"));
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("rankList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QColor primary = Theme::accent();
    for (int i = 0; i < rows.size() && i < 5; ++i) {
        const QVariantMap& row = rows.at(i);
        auto* entry = new QWidget(list);
        entry->setObjectName(QStringLiteral("rankEntry"));
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        auto* place = plainLabel(QString::number(i + 1), QStringLiteral("rankPlace"), entry);
        place->setFixedSize(20, 20);
        place->setAlignment(Qt::AlignCenter);
        place->setStyleSheet(
            QStringLiteral("font-weight: 700; color: %1; background: %2; border-radius: 5px;")
                .arg(Theme::css(primary), tint(primary, 0.12)));
        auto* name = new ElidedLabel(row.value(nameKey).toString(), entry);
        name->setObjectName(QStringLiteral("rankName"));
        name->setStyleSheet(QStringLiteral("font-size: 12pt;"));
        // The name takes only the width left between place and amount, so a long one cannot push
        // the amount out.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* amount = plainLabel(_money(numberOf(row, "total_amount")), QStringLiteral("rankAmount"), entry);
        amount->setStyleSheet(QStringLiteral("font-weight: 700;"));
        top->addWidget(place);
        top->addWidget(name, 1);
        top->addWidget(amount);
        lines->addLayout(top);
        // The check avoids dividing by zero when no row has a total above zero; the bars then stay
        // empty.
        lines->addWidget(
            new ShareBar(largest > 0 ? numberOf(row, "total_amount") / largest : 0, primary, entry));
        column->addWidget(entry);
    }
    return list;
}

QWidget* DashboardScreen::_dueList()
{
    if (_dueCustomers.isEmpty())
        return _empty();
    QList<QVariantMap> sorted = _dueCustomers;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return numberOf(a, "balance") > numberOf(b, "balance");
    });
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("dueList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (int i = 0; i < sorted.size() && i < dueShown; ++i) {
        auto* line = new QWidget(list);
        line->setObjectName(QStringLiteral("dueEntry"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto* name = new ElidedLabel(sorted.at(i).value(QStringLiteral("name")).toString(), line);
        name->setObjectName(QStringLiteral("dueName"));
        name->setStyleSheet(QStringLiteral("font-size: 12pt;"));
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* balance =
            plainLabel(_money(numberOf(sorted.at(i), "balance")), QStringLiteral("dueBalance"), line);
        balance->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(Theme::css(Theme::error)));
        row->addWidget(name, 1);
        row->addWidget(balance);
        column->addWidget(line);
    }
    return list;
}

QWidget* DashboardScreen::_lowStockList()
{
    if (_lowStock.isEmpty())
        return _empty(QStringLiteral("All products are well stocked"));
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("lowStockList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Unlike the ranking and the dues, this list has no limit and writes a line for each product.
    for (const QVariantMap& product : std::as_const(_lowStock)) {
        auto* line = new QWidget(list);
        line->setObjectName(QStringLiteral("lowStockEntry"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto* name = new ElidedLabel(product.value(QStringLiteral("name")).toString(), line);
        name->setObjectName(QStringLiteral("lowStockName"));
        name->setStyleSheet(QStringLiteral("font-size: 12pt;"));
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A missing stock reads as 0. Zero and negative stock get the error colour, and what is
        // left above zero gets the warning colour.
        const qint64 stock = product.value(QStringLiteral("stock")).toLongLong();
        const QColor colour = stock <= 0 ? Theme::error : Theme::warning;
        auto* badge = plainLabel(QString::number(stock), QStringLiteral("stockBadge"), line);
        badge->setProperty("badgeColour", colour);
        badge->setStyleSheet(
            QStringLiteral("font-weight: 700; color: %1; background: %2; border-radius: 6px; "
                           "padding: 1px 8px;")
                .arg(Theme::css(colour), tint(colour, 0.14)));
        row->addWidget(name, 1);
        row->addWidget(badge);
        column->addWidget(line);
    }
    return list;
}

// Returned without a parent; _card adopts the label as it would a chart or list.
QWidget* DashboardScreen::_empty(const QString& text)
{
    auto* label = plainLabel(text, QStringLiteral("emptyText"), nullptr);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(0, 24, 0, 24);
    label->setStyleSheet(QStringLiteral("font-size: 12pt; color: %1;").arg(Theme::css(Theme::muted)));
    return label;
}

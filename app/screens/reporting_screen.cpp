#include "screens/reporting_screen.h"

#include "screens/reporting_screen_parts.h"
#include "services/app_translations.h"
#include "services/clock.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/report_period.h"
#include "services/user_text.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/feedback.h"
#include "widgets/pos_icons.h"
#include "widgets/state_stack.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

using PosIcons::Glyph;

ReportingScreen::ReportingScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("reportingScreen"));
    // One clock reading serves both the default month and the final report's date, so the two
    // cannot fall on different sides of midnight.
    const QDateTime now = Clock::now();
    const ReportPeriod month = ReportPeriod::preset(QStringLiteral("month"), now);
    _startDate = month.start;
    _endDate = month.end;
    _finalReportDate = now;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _tabController = new QTabBar(this);
    _tabController->setObjectName(QStringLiteral("reportTabs"));
    _tabController->setUsesScrollButtons(true);
    _tabController->setExpanding(false);
    _tabController->setDrawBase(true);
    _tabController->setIconSize(QSize(18, 18));
    // The order must match the Tab values and the keys in _retranslateTabs(), because tabs are
    // addressed by position throughout.
    const Glyph icons[] = {Glyph::Receipt, Glyph::Cart, Glyph::Wallet, Glyph::Checklist};
    for (Glyph icon : icons)
        _tabController->addTab(PosIcons::icon(icon), QString());
    column->addWidget(_tabController);

    _pages = new QStackedWidget(this);
    for (int tab = 0; tab < 4; ++tab) {
        // This holder's layout later receives the tab's content in _setTabContent(), so it must
        // exist before the first _render().
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->setSpacing(0);
        _tabStacks[tab] = new StateStack(holder, _pages);
        _tabStacks[tab]->setObjectName(QStringLiteral("tabPage%1").arg(tab));
        _pages->addWidget(_tabStacks[tab]);
    }
    column->addWidget(_pages, 1);
    _retranslateTabs();
    // Connected only now because QTabBar emits currentChanged when its first tab is added; an
    // earlier connection would call _onTabChanged() before _pages exists.
    connect(_tabController, &QTabBar::currentChanged, this, &ReportingScreen::_onTabChanged);

    // Gives each stack a state up front, but only the current tab is queried below; the others
    // load when they are opened.
    for (int tab = 0; tab < 4; ++tab)
        _render(Tab(tab));
    _loadCurrentTab();
}

ReportingScreen::~ReportingScreen() = default;

void ReportingScreen::_retranslateTabs()
{
    const char* keys[] = {"sales_report", "purchases_report", "expense_report", "final_report"};
    for (int tab = 0; tab < 4; ++tab) {
        _tabController->setTabText(tab, tr_(QLatin1String(keys[tab])));
        _tabController->setAccessibleTabName(tab, tr_(QLatin1String(keys[tab])));
    }
}

void ReportingScreen::rebuild()
{
    // Texts follow the language at once; the loaded figures stay and nothing is queried.
    _retranslateTabs();
    // A tab that is still loading just stays on its loading page here; the others get new widgets
    // made from the data already held.
    for (int tab = 0; tab < 4; ++tab)
        _render(Tab(tab));
}

// ---- Loading ----

void ReportingScreen::_onTabChanged(int index)
{
    // The page is switched first, so the loading state appears on the tab just opened. Every visit
    // queries again, which also picks up a period changed on another tab.
    _pages->setCurrentIndex(index);
    _loadCurrentTab();
}

void ReportingScreen::_loadCurrentTab()
{
    // The loaders are not awaited, so this returns before the figures are in. The default case
    // covers an index of -1, which QTabBar gives when no tab is current.
    switch (_tabController->currentIndex()) {
    case SalesTab:
        runDetached(_loadSalesReport(), "SALES REPORT LOAD ERROR:");
        break;
    case PurchasesTab:
        runDetached(_loadPurchasesReport(), "PURCHASES REPORT LOAD ERROR:");
        break;
    case ExpenseTab:
        runDetached(_loadExpenseReport(), "EXPENSE REPORT LOAD ERROR:");
        break;
    case FinalTab:
        runDetached(_loadFinalReportData(), "FINAL REPORT LOAD ERROR:");
        break;
    default:
        break;
    }
}

// ---- Period ----

QString ReportingScreen::_periodLabel() const
{
    return ReportPeriod{_startDate, _endDate}.label();
}

void ReportingScreen::_setDatePreset(const QString& key)
{
    // The clock is read at the click, so "today" on a screen left open past midnight means the new
    // day.
    const ReportPeriod period = ReportPeriod::preset(key, Clock::now());
    _startDate = period.start;
    _endDate = period.end;
    // The load shows the tab anew, with the new period on its date button.
    _loadCurrentTab();
}

QCoro::Task<> ReportingScreen::_pickDateRange()
{
    QPointer self(this);
    const DatePickerDialog::Range initial{_startDate.date(), _endDate.date()};
    const auto range = co_await DatePickerDialog::askRange(this, initial);
    if (!self || !range)
        co_return;
    const ReportPeriod period = ReportPeriod::ofDays(range->first, range->second);
    _startDate = period.start;
    _endDate = period.end;
    _loadCurrentTab();
}

// ---- Shared pieces ----

QWidget* ReportingScreen::_buildFilterBar(QWidget* control, QWidget* trailing)
{
    // The bar has no parent yet, so the caller must place it. It takes over both `control` and
    // `trailing` as child widgets.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("filterBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);

    // Only the filters scroll sideways in a narrow window; `trailing` stays outside the strip and
    // therefore remains in view.
    auto* strip = new QScrollArea(bar);
    strip->setObjectName(QStringLiteral("filterStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* inner = new QWidget;
    auto* items = new QHBoxLayout(inner);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(8);
    control->setParent(inner);
    items->addWidget(control);

    // The label is fixed when the bar is built. A new period shows up because the tab is rendered
    // again, not because this button is updated.
    auto* range = new QPushButton(PosIcons::icon(Glyph::Calendar), _periodLabel(), inner);
    range->setObjectName(QStringLiteral("dateRangeButton"));
    range->setAccessibleName(_periodLabel());
    connect(range, &QPushButton::clicked, this,
            [this] { runDetached(_pickDateRange(), "REPORT PERIOD ERROR:"); });
    items->addWidget(range);
    items->addWidget(_presetChip(tr_(QStringLiteral("today")), QStringLiteral("today")));
    items->addWidget(_presetChip(tr_(QStringLiteral("yesterday")), QStringLiteral("yesterday")));
    items->addWidget(_presetChip(tr_(QStringLiteral("last_7_days")), QStringLiteral("7days")));
    items->addWidget(_presetChip(tr_(QStringLiteral("this_month")), QStringLiteral("month")));
    items->addStretch(1);
    strip->setWidget(inner);
    // Room for the horizontal scroll bar is reserved even while it is hidden, so its appearance
    // does not cover the chips. With contents 30 high and a bar of 14, the strip is 44 high.
    strip->setFixedHeight(inner->sizeHint().height() + strip->horizontalScrollBar()->sizeHint().height());
    row->addWidget(strip, 1);
    row->addWidget(trailing);
    return bar;
}

QWidget* ReportingScreen::_presetChip(const QString& label, const QString& key)
{
    auto* chip = new QPushButton(label);
    chip->setObjectName(QStringLiteral("preset_") + key);
    chip->setAccessibleName(label);
    chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 14px; "
                                       "padding: 4px 12px; }"));
    // The key is captured by value because the reference parameter is gone by the time of a click.
    connect(chip, &QPushButton::clicked, this, [this, key] { _setDatePreset(key); });
    return chip;
}

// Both handlers have the same type, so swapped arguments would still compile: saving comes first
// in the parameters, although the print button comes first in the row.
QWidget* ReportingScreen::_reportActionButtons(Handler onSave, Handler onPrint)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("reportActions"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* refresh = new QToolButton(box);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setIcon(PosIcons::icon(Glyph::Refresh));
    refresh->setAutoRaise(true);
    setIconButtonTip(refresh, tr_(QStringLiteral("refresh")));
    connect(refresh, &QToolButton::clicked, this, &ReportingScreen::_loadCurrentTab);
    auto* print = new QPushButton(PosIcons::icon(Glyph::Print), QString(), box);
    print->setObjectName(QStringLiteral("printButton"));
    setButtonText(print, tr_(QStringLiteral("thermal_print")));
    // The lambda keeps its own handler and passes a copy on each click, so the move inside
    // _runPrint() does not empty it for the next one.
    connect(print, &QPushButton::clicked, this, [this, onPrint] { _runPrint(onPrint); });
    auto* save = new QPushButton(PosIcons::icon(Glyph::Pdf), QString(), box);
    save->setObjectName(QStringLiteral("savePdfButton"));
    setButtonText(save, tr_(QStringLiteral("save_pdf")));
    connect(save, &QPushButton::clicked, this, [this, onSave] { _runPrint(onSave); });
    row->addWidget(refresh);
    row->addWidget(print);
    row->addWidget(save);
    return box;
}

QWidget* ReportingScreen::_summaryItem(const QString& label, const QColor& colour, double value, bool isBold,
                                       bool isPercent)
{
    auto* item = new QWidget;
    item->setObjectName(QStringLiteral("summaryItem"));
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* caption = new QLabel(label, item);
    caption->setObjectName(QStringLiteral("summaryLabel"));
    caption->setTextFormat(Qt::PlainText);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(Theme::css(Theme::muted)));
    // Nothing here multiplies by 100, so a percentage must arrive as 12.5, not 0.125.
    const QString text = isPercent ? Money::amount(value, 1) + QStringLiteral("%") : Money::format(value, 0);
    auto* figure = new QLabel(text, item);
    figure->setObjectName(QStringLiteral("summaryValue"));
    // Plain text keeps QLabel from guessing that a string is rich text and interpreting it as
    // markup.
    figure->setTextFormat(Qt::PlainText);
    figure->setAlignment(Qt::AlignCenter);
    figure->setStyleSheet(
        QStringLiteral("color: %1; font-weight: %2; font-size: 14px;")
            .arg(Theme::css(colour), isBold ? QStringLiteral("700") : QStringLiteral("600")));
    // Joins caption and figure into one name, so a screen reader can announce them together.
    item->setAccessibleName(label + QStringLiteral(": ") + text);
    column->addWidget(caption);
    column->addWidget(figure);
    return item;
}

void ReportingScreen::_runPrint(Handler handler)
{
    runDetached(_printGuarded(std::move(handler)), "REPORT PRINT ERROR:");
}

// The handler is taken by value so that it lives in the coroutine's frame. Its captures then last
// until the awaited work ends, even if a new render deletes the button that started it.
QCoro::Task<> ReportingScreen::_printGuarded(Handler handler)
{
    QPointer self(this);
    try {
        co_await handler();
    } catch (const std::exception& error) {
        // The work can outlast the screen; the exception is then dropped because there is no
        // window left to show it in.
        if (self)
            showSnackBar(this, errorText(error), FeedbackKind::Error);
    }
}

void ReportingScreen::_setTabContent(Tab tab, QWidget* content)
{
    // Index 2 has to be the holder given to the StateStack in the constructor, since its layout
    // takes the content below.
    QWidget* holder = _tabStacks[tab]->widget(2);
    if (_tabContent[tab]) {
        _tabContent[tab]->hide();
        // The render may come from a click on a button inside the old content, such as refresh or
        // a preset, so deleting it at once could destroy the sender in the middle of its signal.
        // Hiding it first keeps it from showing beside the new content until the event loop
        // removes it.
        _tabContent[tab]->deleteLater();
    }
    _tabContent[tab] = content;
    if (content) {
        content->setParent(holder);
        holder->layout()->addWidget(content);
        // setParent() hides a widget, so content put into a holder that is already visible has to
        // be shown explicitly.
        content->show();
    }
}

void ReportingScreen::_render(Tab tab)
{
    // While a tab loads, its old content stays in the holder behind the loading page and is
    // replaced by the first render after the flag is cleared.
    StateStack* stack = _tabStacks[tab];
    switch (tab) {
    case SalesTab:
        if (_salesLoading) {
            stack->setState(StateStack::State::Loading);
            return;
        }
        _setTabContent(tab, _buildSalesTab());
        break;
    case PurchasesTab:
        if (_purchasesLoading) {
            stack->setState(StateStack::State::Loading);
            return;
        }
        _setTabContent(tab, _buildPurchasesTab());
        break;
    case ExpenseTab:
        if (_expensesLoading) {
            stack->setState(StateStack::State::Loading);
            return;
        }
        _setTabContent(tab, _buildExpenseTab());
        break;
    case FinalTab:
        if (_finalReportLoading) {
            stack->setState(StateStack::State::Loading);
            return;
        }
        // Tested after the loading flag, so a first load shows as loading, not as failed. This is
        // the only tab with an empty state here; the other three build their content whatever was
        // loaded.
        if (!_finalReportData) {
            stack->setEmptyText(tr_(QStringLiteral("unable_to_load_data")));
            stack->setState(StateStack::State::Empty);
            return;
        }
        _setTabContent(tab, _buildFinalReportTab());
        break;
    }
    // Reached only once new content is in place, so the stack does not switch to a page that still
    // holds the old widgets.
    stack->setState(StateStack::State::Content);
}

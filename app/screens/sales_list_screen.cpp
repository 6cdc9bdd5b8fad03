/*
 * Shows a shop's sales as a filtered, scrolling list and opens the tapped one on a page of its
 * own. Loading, typing, a change of language and crossing the width limit all end in
 * _refreshView(), which filters the loaded sales, chooses the wide or the two-line form and hands
 * SaleRowsView a count, a row height and a builder. The view calls that builder back as rows
 * scroll into sight, so rows are made long after the refresh that described them. Heads and wide
 * rows get their columns from one function, and the view reports its scroll bar's width to keep
 * them aligned.
 */
#include "screens/sales_list_screen.h"
#include "widgets/tool_strip.h"

#include "screens/sale_detail_screen.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "widgets/pos_icons.h"
#include "widgets/state_stack.h"
#include "widgets/ui_kit.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <functional>

// The list of sale rows. All rows have one height, so only those in view are built; scrolling
// builds the newcomers and drops the ones that left.
class SaleRowsView : public QAbstractScrollArea
{
public:
    using Builder = std::function<QWidget*(int index, QWidget* parent)>;

    // Scrolling moves no pixels by itself: every change of the bar's value runs _place(), which
    // sets the rows' positions anew.
    explicit SaleRowsView(QWidget* parent) : QAbstractScrollArea(parent)
    {
        setObjectName(QStringLiteral("salesRows"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _place(); });
    }

    // Told the width the scroll bar takes from the rows, so the column heads can line up.
    std::function<void(int)> onGutterChanged;

    // Replaces the whole content. rowHeight must be above zero, since _place() divides by it. The
    // scroll position is kept as far as the new range allows: at value 2000, a search that leaves
    // 10 rows of 48 in a viewport 480 high makes the maximum 0, so the list jumps to its top.
    void reset(int count, int rowHeight, Builder builder)
    {
        // Old rows go first, as they show the former data and perhaps the other layout; _place()
        // would otherwise keep those whose index is still in view.
        qDeleteAll(_built);
        _built.clear();
        _count = count;
        _rowHeight = rowHeight;
        _builder = std::move(builder);
        // Count, height and builder must be set by now: a shrinking range can change the bar's
        // value, and that runs _place() at once.
        _updateRange();
        // Still needed after the range, because an unchanged scroll value sends no signal and
        // nothing would be built.
        _place();
    }

protected:
    // The viewport's resizes arrive here too, also when the scroll bar comes or goes.
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        _updateRange();
        _place();
        // The view has no frame, so the difference in width is what the scroll bar takes, and 0
        // while it is hidden.
        if (onGutterChanged)
            onGutterChanged(width() - viewport()->width());
    }

private:
    // The bar counts pixels, not rows. 100 rows of 48 in a viewport 480 high give 4800 - 480 =
    // 4320 as the last position; when all rows fit, the maximum is 0. One wheel or arrow step is
    // half a row.
    void _updateRange()
    {
        const int height = viewport()->height();
        verticalScrollBar()->setRange(0, std::max(0, _count * _rowHeight - height));
        verticalScrollBar()->setPageStep(height);
        verticalScrollBar()->setSingleStep(_rowHeight / 2);
    }

    // Brings the built rows in line with the scroll position. With rows of 48, a viewport 480 high
    // and the bar at 100, first is 100 / 48 = 2 and last is 580 / 48 = 12; row 2 then sits at y =
    // 96 - 100 = -4, partly cut off at the top.
    void _place()
    {
        if (_count == 0 || !_builder)
            return;
        const int top = verticalScrollBar()->value();
        const int first = top / _rowHeight;
        // At the very bottom the division points one past the end (4800 / 48 = 100 for 100 rows),
        // hence the limit to the last index.
        const int last = std::min(_count - 1, (top + viewport()->height()) / _rowHeight);
        for (auto it = _built.begin(); it != _built.end();) {
            if (it.key() < first || it.key() > last) {
                delete it.value();
                it = _built.erase(it);
            } else {
                ++it;
            }
        }
        for (int i = first; i <= last; ++i) {
            // A missing index is entered as null here, and the reference then stores the new row
            // in the map.
            QWidget*& row = _built[i];
            if (!row) {
                row = _builder(i, viewport());
                // A child added to a parent that is already visible stays hidden until it is
                // shown.
                row->show();
            }
            // Rows kept from before are moved as well, since top or the viewport's width may have
            // changed.
            row->setGeometry(0, i * _rowHeight - top, viewport()->width(), _rowHeight);
        }
    }

    int _count = 0;
    // Starts at 1 rather than 0 because it is a divisor.
    int _rowHeight = 1;
    Builder _builder;
    // Rows now alive, by sale index. The viewport is their parent, but the view deletes them
    // itself when they leave or the content is reset.
    QMap<int, QWidget*> _built;
};

namespace {

const QString dueRed = QStringLiteral("#D32F2F");
// %1 takes the row's object name, so the tint applies to the row alone and not to the widgets
// inside it. The name must be set before the style is filled in.
const QString hoverStyle = QStringLiteral("QWidget#%1:hover { background: rgba(127,127,127,0.08); }");

// A row that highlights under the pointer and opens its sale on a tap.
class TapRow : public QWidget
{
public:
    TapRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap))
    {
        setAttribute(Qt::WA_Hover);
        // Without this a plain QWidget subclass does not paint the background its style sheet
        // gives it.
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release, and only inside the row, so a press can be called off by dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

// The invoice text a search is matched against. A sale without a number is found by its id: id 12
// gives "#12", which the query "12" finds too.
QString searchKey(const QVariantMap& sale)
{
    const QString number = sale.value(QStringLiteral("invoice_number")).toString();
    return number.isEmpty()
               ? QStringLiteral("#") + QString::number(sale.value(QStringLiteral("id")).toLongLong())
               : number;
}

QString customerText(const QVariantMap& sale)
{
    const QVariant name = sale.value(QStringLiteral("customer_name"));
    return name.isNull() ? QStringLiteral("Walking Customer") : name.toString();
}

// A missing or null amount counts as 0.
double amountOf(const QVariantMap& sale, const char* key)
{
    return sale.value(QLatin1String(key)).toDouble();
}

ElidedLabel* cell(const QString& text, const char* name, QWidget* parent, bool bold = false)
{
    auto* label = new ElidedLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // The space on the right parts neighbouring columns, as addColumns() sets no spacing of its
    // own.
    label->setContentsMargins(0, 0, 8, 0);
    if (bold)
        label->setStyleSheet(QStringLiteral("font-weight: 700;"));
    return label;
}

// The wide columns, shared by the heads and the rows so that both line up.
void addColumns(QHBoxLayout* row, QWidget* invoice, QWidget* customer, QWidget* user, QWidget* date,
                QWidget* payment, QWidget* total, QWidget* status)
{
    const auto fixed = [row](QWidget* cellWidget, int width) {
        cellWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        cellWidget->setFixedWidth(width);
        row->addWidget(cellWidget);
    };
    const auto share = [row](QWidget* cellWidget, int shares) {
        // Ignored drops the text's own width from the reckoning. Otherwise a long name would widen
        // its column in one row and break the line with the heads.
        cellWidget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(cellWidget, shares);
    };
    row->setSpacing(0);
    fixed(invoice, 132);
    share(customer, 3);
    share(user, 2);
    fixed(date, 130);
    share(payment, 3);
    row->addSpacing(8);
    fixed(total, 90);
    row->addSpacing(10);
    fixed(status, 52);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: palette(midlight);"));
    return line;
}

} // namespace

SalesListScreen::SalesListScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("salesListScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("searchBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 12, 8);
    _searchController = new QLineEdit(bar);
    _searchController->setObjectName(QStringLiteral("salesSearch"));
    _searchController->setPlaceholderText(QStringLiteral("Search invoice, customer or user..."));
    _searchController->setAccessibleName(_searchController->placeholderText());
    _searchMark =
        _searchController->addAction(PosIcons::icon(PosIcons::Glyph::Search), QLineEdit::LeadingPosition);
    _clearAction =
        _searchController->addAction(PosIcons::icon(PosIcons::Glyph::Close), QLineEdit::TrailingPosition);
    _clearAction->setObjectName(QStringLiteral("clearSearch"));
    _clearAction->setVisible(false);
    // Clearing the field fires textChanged, so the list refreshes by the same path as typing.
    connect(_clearAction, &QAction::triggered, _searchController, &QLineEdit::clear);
    connect(_searchController, &QLineEdit::textChanged, this, &SalesListScreen::_onQueryChanged);
    _countLabel = dataLabel(QString(), bar);
    _countLabel->setObjectName(QStringLiteral("salesCount"));
    _refreshButton = new QToolButton(bar);
    _refreshButton->setObjectName(QStringLiteral("refreshButton"));
    _refreshButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    _refreshButton->setAutoRaise(true);
    connect(_refreshButton, &QToolButton::clicked, this, &SalesListScreen::_startLoad);
    barRow->addWidget(_searchController, 1);
    barRow->addWidget(_countLabel);
    barRow->addWidget(_refreshButton);
    column->addWidget(bar);
    column->addWidget(divider(this));

    _heads = _buildHeaderRow();
    column->addWidget(_heads);

    _rows = new SaleRowsView(this);
    // The heads lie outside the scrolling area, so their right margin grows by the bar's width: a
    // bar of 15 gives 27.
    _rows->onGutterChanged = [this](int gutter) {
        _heads->layout()->setContentsMargins(12, 6, 12 + gutter, 6);
    };
    _stack = new StateStack(_rows, this);
    column->addWidget(_stack, 1);

    // Comes after all widgets exist, since it sets their texts and refreshes the view.
    rebuild();
    _startLoad();
}

SalesListScreen::~SalesListScreen() = default;

void SalesListScreen::_startLoad()
{
    runDetached(_load(), "SALES LIST LOAD ERROR:");
}

// Sales already loaded stay in _sales during a reload, so the count and the filter go on working
// with them until the new list replaces them.
QCoro::Task<> SalesListScreen::_load()
{
    // The screen may be deleted while the query runs; after the wait no member may be touched
    // before this pointer is checked.
    QPointer self(this);
    _loading = true;
    _refreshView();
    auto rows = co_await DatabaseHelper::instance().getSales(shopId);
    if (!self)
        co_return;
    _sales = std::move(rows);
    _loading = false;
    ++_loads;
    _refreshView();
}

QList<QVariantMap> SalesListScreen::_filteredSales() const
{
    // A query of blanks alone counts as empty and passes every sale. Matching ignores case and
    // finds the text anywhere in a field.
    const QString q = _query.trimmed().toLower();
    if (q.isEmpty())
        return _sales;
    QList<QVariantMap> passed;
    for (const QVariantMap& sale : _sales) {
        if (searchKey(sale).toLower().contains(q) ||
            sale.value(QStringLiteral("customer_name")).toString().toLower().contains(q) ||
            sale.value(QStringLiteral("username")).toString().toLower().contains(q))
            passed.append(sale);
    }
    return passed;
}

void SalesListScreen::rebuild()
{
    _searchMark->setText(tr_(QStringLiteral("search"))); // the name screen readers give the mark
    _clearAction->setText(tr_(QStringLiteral("clear")));
    _clearAction->setToolTip(_clearAction->text());
    setIconButtonTip(_refreshButton, tr_(QStringLiteral("refresh")));
    _stack->setEmptyText(tr_(QStringLiteral("no_sales_yet")));
    _refreshView();
}

void SalesListScreen::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    // Only crossing the limit needs other rows, as from 699 to 700; for other widths SaleRowsView
    // stretches those it has.
    if ((width() >= wideFrom) != _wide)
        _refreshView();
}

void SalesListScreen::_onQueryChanged(const QString& text)
{
    _query = text;
    _refreshView();
}

// The one place that turns the state (_sales, _query, _loading, width) into what is seen. Any
// change to one of these must be followed by a call.
void SalesListScreen::_refreshView()
{
    _wide = width() >= wideFrom;
    const QList<QVariantMap> shown = _filteredSales();
    _countLabel->setText(QString::number(shown.size()) + QStringLiteral(" sales"));
    // Tests the raw query, so a field holding only blanks can still be cleared although it filters
    // nothing.
    _clearAction->setVisible(!_query.isEmpty());
    _heads->setVisible(_wide);
    if (_loading) {
        _stack->setState(StateStack::State::Loading);
        // The rows are left alone here; the refresh at the end of the load resets them, with the
        // width of that moment.
        return;
    }
    if (shown.isEmpty()) {
        _rows->reset(0, 1, {});
        _stack->setState(StateStack::State::Empty);
        return;
    }
    const bool wide = _wide;
    // Captures the filtered list and the layout by value: the view calls this while scrolling, and
    // indexes and row form must still fit the count and height given to reset().
    auto build = [this, shown, wide](int index, QWidget* parent) {
        return wide ? _buildSaleRow(shown.at(index), parent) : _buildMobileSaleRow(shown.at(index), parent);
    };
    _rows->reset(int(shown.size()), wide ? wideRowHeight : narrowRowHeight, build);
    _stack->setState(StateStack::State::Content);
}

void SalesListScreen::_openSale(const QVariantMap& sale)
{
    // The detail returns nothing and the list is not reloaded after it.
    if (Navigator* nav = navigatorKey())
        nav->push(new SaleDetailScreen(sale));
}

QWidget* SalesListScreen::_buildHeaderRow()
{
    auto* heads = new QWidget(this);
    heads->setObjectName(QStringLiteral("columnHeads"));
    auto* row = new QHBoxLayout(heads);
    row->setContentsMargins(12, 6, 12, 6);
    const auto head = [heads](const char* text) {
        auto* label = cell(QLatin1String(text), "columnHead", heads);
        label->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 12px; color: palette(mid);"));
        return label;
    };
    // Made in column order, which is also their order among the children.
    ElidedLabel* invoice = head("Invoice");
    ElidedLabel* customer = head("Customer");
    ElidedLabel* user = head("User");
    ElidedLabel* date = head("Date");
    ElidedLabel* payment = head("Payment");
    ElidedLabel* total = head("Total");
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // No right margin, here and in the row's total cell, so that head and figures end on the same
    // edge.
    total->setContentsMargins(0, 0, 0, 0);
    ElidedLabel* status = head("Status");
    status->setAlignment(Qt::AlignCenter);
    status->setContentsMargins(0, 0, 0, 0);
    addColumns(row, invoice, customer, user, date, payment, total, status);
    return heads;
}

QWidget* SalesListScreen::_buildSaleRow(const QVariantMap& sale, QWidget* parent)
{
    // The row keeps its own copy of the sale, so a tap does not depend on the list's current
    // state.
    auto* block = new TapRow([this, sale] { _openSale(sale); }, parent);
    block->setObjectName(QStringLiteral("saleRow"));
    block->setStyleSheet(hoverStyle.arg(block->objectName()));
    auto* outer = new QVBoxLayout(block);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    const bool paid = SaleDetailScreen::isPaid(sale);
    QString payment = QStringLiteral("Cash ") + Money::format(amountOf(sale, "cash_amount"), 0) +
                      QStringLiteral(" · Card ") + Money::format(amountOf(sale, "card_amount"), 0);
    if (!paid)
        payment += QStringLiteral(" · Due ") + Money::format(amountOf(sale, "due_amount"), 0);
    ElidedLabel* invoice = cell(SaleDetailScreen::invoiceText(sale), "invoiceCell", block, true);
    ElidedLabel* customer = cell(customerText(sale), "customerCell", block);
    ElidedLabel* user = cell(sale.value(QStringLiteral("username")).toString(), "userCell", block);
    ElidedLabel* date = cell(SaleDetailScreen::dateText(sale), "dateCell", block);
    ElidedLabel* paymentCell = cell(payment, "paymentCell", block);
    ElidedLabel* total = cell(Money::format(amountOf(sale, "total"), 2), "totalCell", block, true);
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    total->setContentsMargins(0, 0, 0, 0);
    // The holder fills the status column, while the badge keeps its natural size in the middle of
    // it.
    auto* status = new QWidget(block);
    auto* statusBox = new QHBoxLayout(status);
    statusBox->setContentsMargins(0, 0, 0, 0);
    statusBox->addWidget(SaleDetailScreen::statusBadge(paid, QStringLiteral("Due"), status), 0,
                         Qt::AlignCenter);
    addColumns(row, invoice, customer, user, date, paymentCell, total, status);
    // The columns take all the height but the divider's: 47 of the 48 pixels of a wide row.
    outer->addLayout(row, 1);
    outer->addWidget(divider(block));
    return block;
}

// The form for narrow widths. Of the 62 pixels, the divider takes 1, the margins 12 and the gap 2,
// which leaves 47 for both lines; larger fonts or a third line need a higher narrowRowHeight.
QWidget* SalesListScreen::_buildMobileSaleRow(const QVariantMap& sale, QWidget* parent)
{
    auto* block = new TapRow([this, sale] { _openSale(sale); }, parent);
    block->setObjectName(QStringLiteral("saleBlock"));
    block->setStyleSheet(hoverStyle.arg(block->objectName()));
    auto* outer = new QVBoxLayout(block);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(12, 6, 12, 6);
    lines->setSpacing(2);
    const bool paid = SaleDetailScreen::isPaid(sale);

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    // Invoice and subline are the stretching, eliding parts, so amounts and badge keep their full
    // width when space runs short.
    first->addWidget(cell(SaleDetailScreen::invoiceText(sale), "invoiceCell", block, true), 1);
    auto* total = dataLabel(Money::format(amountOf(sale, "total"), 2), block);
    total->setObjectName(QStringLiteral("totalCell"));
    total->setStyleSheet(QStringLiteral("font-weight: 700;"));
    first->addWidget(total);
    first->addWidget(SaleDetailScreen::statusBadge(paid, QStringLiteral("Due"), block));
    lines->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    ElidedLabel* sub =
        cell(customerText(sale) + QStringLiteral(" · ") + SaleDetailScreen::dateText(sale), "subline", block);
    sub->setStyleSheet(QStringLiteral("font-size: 12px; color: palette(mid);"));
    second->addWidget(sub, 1);
    if (!paid) {
        auto* due = dataLabel(QStringLiteral("Due ") + Money::format(amountOf(sale, "due_amount"), 0), block);
        due->setObjectName(QStringLiteral("dueNote"));
        due->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(dueRed));
        second->addWidget(due);
    }
    lines->addLayout(second);
    outer->addLayout(lines, 1);
    outer->addWidget(divider(block));
    return block;
}

/*
 * Shows a single sale with its items, totals and payment, and prints its receipt. The sale row is
 * handed in at construction, while the items are read afterwards by a coroutine. Each change of
 * state, be it loaded items, a rebuild or a width that crosses the wide limit, goes through
 * _redraw, which throws the content away and builds it anew from saleRow and _items. Printing
 * depends on those items and stays disabled until they have arrived.
 */
#include "screens/sale_detail_screen.h"
#include "widgets/tool_strip.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/print_service.h"
#include "services/session_service.h"
#include "services/store_values.h"
#include "widgets/feedback.h"
#include "widgets/pos_icons.h"
#include "widgets/state_stack.h"
#include "widgets/theme.h"
#include "widgets/ui_kit.h"

#include <QDateTime>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString paidColour = Theme::css(Theme::success);
const QString dueColour = Theme::css(Theme::danger);

using PosIcons::Glyph;

// Icons are rendered to a fixed colour, so they are made from the widget's current palette on each
// redraw in order to match the text.
QColor textColour(const QWidget* widget)
{
    return widget->palette().color(QPalette::WindowText);
}

// A missing amount counts as 0.
QString money(const QVariantMap& row, const char* key)
{
    return Money::format(row.value(QLatin1String(key)).toDouble(), 2);
}

// The dynamic "role" property gives style sheets something to select on; the frame sets no look of
// its own here.
QFrame* card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("role", "card");
    return frame;
}

// The object name goes to the label and not to the surrounding box, so a lookup by name finds the
// text itself.
QWidget* iconText(Glyph glyph, const QString& text, const char* name, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(box);
    icon->setPixmap(PosIcons::icon(glyph, Theme::muted).pixmap(16, 16));
    auto* label = dataLabel(text, box);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QStringLiteral("font-size: 12px; color: palette(mid);"));
    row->addWidget(icon);
    row->addWidget(label);
    return box;
}

// Lays out its children in rows, wrapping onto a further row when the width runs short.
class FlowRows : public QWidget
{
public:
    explicit FlowRows(QWidget* parent) : QWidget(parent) {}

    // Reparents the child, since place() sets geometry in this widget's own coordinates. Children
    // are laid out in the order they are added.
    void add(QWidget* child)
    {
        child->setParent(this);
        _children.append(child);
    }
    bool hasHeightForWidth() const override { return true; }
    // Measuring and laying out share place(), so the height promised to the parent layout is the
    // height the rows then take up.
    int heightForWidth(int width) const override { return place(width, false); }
    // Before the first layout the width may still be tiny, and measuring with it would put each
    // child on its own row and ask for far too much height. At least 200 is assumed.
    QSize sizeHint() const override { return QSize(200, place(std::max(width(), 200), false)); }
    // A minimum width of 0 lets the window become narrower than the facts in one row; they wrap
    // instead of holding it open.
    QSize minimumSizeHint() const override { return QSize(0, place(std::max(width(), 1), false)); }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Returns the height needed and moves the children just when "apply" is set. With width 300
    // and children 120, 100 and 90 wide, all 16 high, the second starts at 136 and the third would
    // end at 252 + 90 = 342. It wraps to y = 16 + 4 = 20, and the result is 36.
    int place(int width, bool apply) const
    {
        int x = 0, y = 0, line = 0;
        for (QWidget* child : _children) {
            const QSize size = child->sizeHint();
            // The test for x > 0 keeps the first child of a row in place even if it is wider than
            // the row. Without it such a child would leave an empty row above itself.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + 4;
                line = 0;
            }
            // A child wider than the whole row is narrowed to the row's width.
            if (apply)
                child->setGeometry(x, y, std::min(size.width(), width), size.height());
            x += size.width() + 16;
            line = std::max(line, size.height());
        }
        return y + line;
    }

    QList<QWidget*> _children;
};

} // namespace

// ---- elided label ----

// ---- shared texts of a sale ----

QString SaleDetailScreen::invoiceText(const QVariantMap& sale)
{
    // A missing invoice number reads as an empty text and falls through to the number made from
    // the id.
    const QString number = sale.value(QStringLiteral("invoice_number")).toString();
    if (!number.isEmpty())
        return number;
    // Pads the id to at least four digits: 42 becomes "SALE-0042", while 12345 keeps all its
    // digits as "SALE-12345".
    return QStringLiteral("SALE-") +
           QString::number(sale.value(QStringLiteral("id")).toLongLong()).rightJustified(4, QLatin1Char('0'));
}

QString SaleDetailScreen::dateText(const QVariantMap& sale)
{
    // Stored dates are local ISO-8601 text, with a "T" or a blank between date and time.
    QString iso = sale.value(QStringLiteral("sale_date")).toString().trimmed();
    // The first ten characters hold the day, so index 10 is the separator. The size test keeps a
    // text with a day alone from being read past its end.
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime time = QDateTime::fromString(cutToMilliseconds(iso), Qt::ISODateWithMs);
    // A text that cannot be parsed, an empty one included, is shown as the present moment. One
    // that carries a UTC mark or an offset is converted, so the page shows local time in each
    // case.
    if (!time.isValid())
        time = QDateTime::currentDateTime();
    else if (time.timeSpec() != Qt::LocalTime)
        time = time.toLocalTime();
    return time.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

bool SaleDetailScreen::isPaid(const QVariantMap& sale)
{
    // A missing amount reads as 0 and so counts as paid, as does a negative one.
    return sale.value(QStringLiteral("due_amount")).toDouble() <= 0;
}

QLabel* SaleDetailScreen::statusBadge(bool paid, const QString& dueText, QWidget* parent)
{
    // The caller supplies the text for the unpaid state, already translated if it wants that; the
    // paid text is fixed.
    auto* badge = dataLabel(paid ? QStringLiteral("Paid") : dueText, parent);
    badge->setObjectName(QStringLiteral("statusBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(
        paid ? QStringLiteral("background: rgba(46,160,67,0.15); color: %1; border-radius: 6px;"
                              " padding: 2px 6px; font-size: 11px; font-weight: 600;")
                   .arg(paidColour)
             : QStringLiteral("background: rgba(211,47,47,0.13); color: %1; border-radius: 6px;"
                              " padding: 2px 6px; font-size: 11px; font-weight: 600;")
                   .arg(dueColour));
    return badge;
}

// ---- page ----

SaleDetailScreen::SaleDetailScreen(QVariantMap row, QWidget* parent) : Page(parent), saleRow(std::move(row))
{
    setObjectName(QStringLiteral("saleDetailScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 8, 6);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setAutoRaise(true);
    back->setIconSize(QSize(22, 22));
    _backButton = back;
    // Looks the navigator up at click time and does nothing if there is none.
    connect(back, &QToolButton::clicked, this, [] {
        if (Navigator* nav = navigatorKey())
            nav->pop();
    });
    // Set once here. _redraw renews the icons and tips of the bar but leaves this text as it is.
    _title = dataLabel(invoiceText(saleRow), bar);
    _title->setObjectName(QStringLiteral("title"));
    _title->setProperty("role", "title");
    _printIcon = new QToolButton(bar);
    _printIcon->setObjectName(QStringLiteral("printIcon"));
    _printIcon->setAutoRaise(true);
    _printIcon->setIconSize(QSize(22, 22));
    connect(_printIcon, &QToolButton::clicked, this, &SaleDetailScreen::_startPrint);
    barRow->addWidget(back);
    barRow->addWidget(_title, 1);
    barRow->addWidget(_printIcon);
    column->addWidget(bar);

    // Starts with an empty widget as its content; the real page is added by _redraw once the items
    // are there.
    _stack = new StateStack(new QWidget, this);
    column->addWidget(_stack, 1);

    // Drawn before the load starts, because _load draws again just after its read has finished.
    _redraw();
    // A failing read is not reported: the spinner stays and printing stays off.
    runDetached(_load(), "SALE DETAIL LOAD ERROR:");
}

// Fetches the items of the sale and then switches the page from the spinner to its content.
QCoro::Task<> SaleDetailScreen::_load()
{
    QPointer self(this);
    auto items =
        co_await DatabaseHelper::instance().getSaleItems(saleRow.value(QStringLiteral("id")).toLongLong());
    // The page may have been closed during the read, in which case the members below no longer
    // exist.
    if (!self)
        co_return;
    _items = std::move(items);
    // Has to be cleared before the redraw, which otherwise stops at the loading state and leaves
    // the print button disabled.
    _loading = false;
    _redraw();
}

void SaleDetailScreen::rebuild()
{
    _redraw();
}

void SaleDetailScreen::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    // Rebuilds just when the width crosses the limit between the two layouts. Resizing within one
    // layout is left to Qt, which keeps scroll positions and avoids building all rows again for
    // each pixel.
    if ((width() >= wideFrom) != _wide)
        _redraw();
}

void SaleDetailScreen::_redraw()
{
    // Stored first, so that a later resize event compares with the layout being built now and does
    // not rebuild it again.
    _wide = width() >= wideFrom;
    // The hub's back arrow, named for screen readers like the hub's.
    _backButton->setIcon(PosIcons::icon(Glyph::Back, textColour(this)));
    setIconButtonTip(_backButton, tr_(QStringLiteral("back")));
    _printIcon->setIcon(PosIcons::icon(Glyph::Print, textColour(this)));
    setIconButtonTip(_printIcon, tr_(QStringLiteral("print")));
    // The receipt is printed from _items, so the button waits for them.
    _printIcon->setEnabled(!_loading);
    // Taken out of the stack at once but deleted later, since the redraw may have been set off by
    // an event that one of these widgets is still handling. The pointer is cleared because the
    // loading branch returns without setting a new one, and the next redraw would otherwise use a
    // deleted widget.
    if (_content) {
        _stack->removeWidget(_content);
        _content->deleteLater();
        _content = nullptr;
    }
    if (_loading) {
        _stack->setState(StateStack::State::Loading);
        return;
    }
    // Must exist before the card builders run, as they use _content as the parent of what they
    // create.
    _content = new QWidget(_stack);
    _content->setObjectName(_wide ? QStringLiteral("wideContent") : QStringLiteral("narrowContent"));
    auto* outer = new QVBoxLayout(_content);
    outer->setContentsMargins(0, 0, 0, 0);
    // In the wide layout the header stays put while the items and the side column scroll
    // separately. In the narrow one the whole page scrolls as one.
    if (_wide) {
        auto* inner = new QWidget(_content);
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        column->addWidget(_buildHeaderCard());
        auto* sides = new QHBoxLayout;
        sides->setSpacing(12);
        sides->addWidget(_buildItemsCard(true), 1);
        auto* sideScroll = new QScrollArea(inner);
        sideScroll->setObjectName(QStringLiteral("sideColumn"));
        sideScroll->setFrameShape(QFrame::NoFrame);
        // Lets the inner widget follow the width of the scroll area; otherwise it would stay at
        // its own size hint.
        sideScroll->setWidgetResizable(true);
        sideScroll->setFixedWidth(sideColumnWidth);
        auto* side = new QWidget(sideScroll);
        auto* sideColumn = new QVBoxLayout(side);
        sideColumn->setContentsMargins(0, 0, 0, 0);
        sideColumn->setSpacing(12);
        sideColumn->addWidget(_buildSummaryCard());
        sideColumn->addWidget(_buildPrintButton());
        // Takes up the spare height, so the summary and the button stay together at the top.
        sideColumn->addStretch(1);
        sideScroll->setWidget(side);
        sides->addWidget(sideScroll);
        column->addLayout(sides, 1);
        outer->addWidget(inner);
    } else {
        auto* scroll = new QScrollArea(_content);
        scroll->setObjectName(QStringLiteral("pageScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* inner = new QWidget(scroll);
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        column->addWidget(_buildHeaderCard());
        // Built without a scroll area of its own, because the page around it scrolls already.
        column->addWidget(_buildItemsCard(false));
        column->addWidget(_buildSummaryCard());
        column->addWidget(_buildPrintButton());
        column->addStretch(1);
        scroll->setWidget(inner);
        outer->addWidget(scroll);
    }
    _stack->addWidget(_content);
    _stack->setCurrentWidget(_content);
}

QWidget* SaleDetailScreen::_buildHeaderCard()
{
    QFrame* frame = card(_content);
    frame->setObjectName(QStringLiteral("headerCard"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* invoice = new ElidedLabel(invoiceText(saleRow), frame);
    invoice->setObjectName(QStringLiteral("invoiceText"));
    invoice->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    top->addWidget(invoice, 1);
    top->addWidget(statusBadge(isPaid(saleRow), tr_(QStringLiteral("due")), frame), 0, Qt::AlignVCenter);
    column->addLayout(top);

    auto* facts = new FlowRows(frame);
    // A name that is null or absent becomes the walk-in text; an empty text that is not null is
    // shown as it is.
    const QVariant customer = saleRow.value(QStringLiteral("customer_name"));
    facts->add(iconText(Glyph::Person,
                        customer.isNull() ? QStringLiteral("Walking Customer") : customer.toString(),
                        "customerText", facts));
    facts->add(
        iconText(Glyph::Badge, saleRow.value(QStringLiteral("username")).toString(), "userText", facts));
    facts->add(iconText(Glyph::Clock, dateText(saleRow), "timeText", facts));
    column->addWidget(facts);
    return frame;
}

// Builds the heading, the column titles and one row for each item. "scrolling" decides whether the
// rows sit in their own scroll area or take their full height inside the card.
QWidget* SaleDetailScreen::_buildItemsCard(bool scrolling)
{
    QFrame* frame = card(_content);
    frame->setObjectName(QStringLiteral("itemsCard"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);

    auto* heading = new QHBoxLayout;
    auto* title = dataLabel(tr_(QStringLiteral("items")), frame);
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    // Counts item lines and not pieces: two products sold three times each show 2.
    auto* countPill = dataLabel(QString::number(_items.size()), frame);
    countPill->setObjectName(QStringLiteral("itemCount"));
    countPill->setProperty("role", "pill");
    heading->addWidget(title);
    heading->addWidget(countPill);
    heading->addStretch(1);
    column->addLayout(heading);

    // Column shares: product 5, quantity 2, price 3, total 3.
    const auto addRow = [](QHBoxLayout* row, QWidget* product, QWidget* quantity, QWidget* price,
                           QWidget* total) {
        // Used for the column titles and the item rows alike, so both split the width in the same
        // way. Of 1300 free pixels the columns get about 500, 200, 300 and 300.
        row->addWidget(product, 5);
        row->addWidget(quantity, 2);
        row->addWidget(price, 3);
        row->addWidget(total, 3);
    };
    // Texts that do not fit are elided within the given number of lines. Product names are allowed
    // two, everything else one.
    const auto cell = [](const QString& text, Qt::Alignment alignment, QWidget* parent, int lines = 1) {
        auto* label = new ElidedLabel(text, parent, lines);
        label->setAlignment(alignment | Qt::AlignVCenter);
        return label;
    };

    auto* heads = new QHBoxLayout;
    QList<QLabel*> headLabels{cell(tr_(QStringLiteral("product")), Qt::AlignLeft, frame),
                              cell(tr_(QStringLiteral("quantity")), Qt::AlignHCenter, frame),
                              cell(tr_(QStringLiteral("price")), Qt::AlignRight, frame),
                              cell(tr_(QStringLiteral("total")), Qt::AlignRight, frame)};
    for (QLabel* head : headLabels)
        head->setStyleSheet(QStringLiteral("font-weight: 600; color: palette(mid); font-size: 12px;"));
    // The order of the list above has to match the parameters of addRow: product, quantity, price,
    // total.
    addRow(heads, headLabels[0], headLabels[1], headLabels[2], headLabels[3]);
    column->addLayout(heads);

    QWidget* rowsHost = nullptr;
    QVBoxLayout* rowsColumn = nullptr;
    QScrollArea* scroll = nullptr;
    if (scrolling) {
        scroll = new QScrollArea(frame);
        scroll->setObjectName(QStringLiteral("itemsScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        rowsHost = new QWidget(scroll);
    } else {
        rowsHost = new QWidget(frame);
    }
    rowsHost->setObjectName(QStringLiteral("itemRows"));
    rowsColumn = new QVBoxLayout(rowsHost);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(6);
    for (const QVariantMap& item : _items) {
        auto* line = new QWidget(rowsHost);
        line->setObjectName(QStringLiteral("itemRow"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto* name = cell(item.value(QStringLiteral("product_name")).toString(), Qt::AlignLeft, line, 2);
        name->setObjectName(QStringLiteral("productName"));
        name->setStyleSheet(QStringLiteral("font-weight: 600;"));
        // Shown as stored, so a fraction such as 2.5 stays visible and a missing quantity leaves
        // the cell blank. The two amounts go through money(), where a missing value counts as 0.
        auto* quantity = cell(item.value(QStringLiteral("quantity")).toString(), Qt::AlignHCenter, line);
        quantity->setObjectName(QStringLiteral("quantity"));
        auto* price = cell(money(item, "price"), Qt::AlignRight, line);
        price->setObjectName(QStringLiteral("price"));
        auto* total = cell(money(item, "line_total"), Qt::AlignRight, line);
        total->setObjectName(QStringLiteral("lineTotal"));
        total->setStyleSheet(QStringLiteral("font-weight: 700;"));
        addRow(row, name, quantity, price, total);
        rowsColumn->addWidget(line);
    }
    if (scrolling) {
        // The rows' host is stretched to the height of the scroll area, and without this a few
        // rows would be spread over all of it.
        rowsColumn->addStretch(1);
        scroll->setWidget(rowsHost);
        // The card shows through: a scroll area paints the window colour behind its rows by default.
        scroll->viewport()->setAutoFillBackground(false);
        // setWidget switches this fill on for the widget it is given, so switching it off has to
        // come after that call.
        rowsHost->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
    } else {
        column->addWidget(rowsHost);
    }
    return frame;
}

QWidget* SaleDetailScreen::_buildSummaryCard()
{
    QFrame* frame = card(_content);
    frame->setObjectName(QStringLiteral("summaryCard"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    // The key does double duty as translation key and as the start of the object name: "subtotal"
    // gives "subtotalAmount". A style applies to the amount, and for the total to its label as
    // well, so that the whole line stands out.
    const auto line = [&](const QString& key, const QString& amount, const QString& style = {}) {
        auto* row = new QHBoxLayout;
        auto* label = dataLabel(tr_(key), frame);
        auto* value = dataLabel(amount, frame);
        value->setObjectName(key + QStringLiteral("Amount"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (!style.isEmpty()) {
            value->setStyleSheet(style);
            if (key == QLatin1String("total"))
                label->setStyleSheet(style);
        }
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(value);
        column->addLayout(row);
    };
    line(QStringLiteral("subtotal"), money(saleRow, "subtotal"));
    // Discount and tax get a line just when they are above zero. The discount is stored as a
    // positive amount, so the minus sign is put in front here.
    if (saleRow.value(QStringLiteral("discount")).toDouble() > 0)
        line(QStringLiteral("discount"), QStringLiteral("- ") + money(saleRow, "discount"));
    if (saleRow.value(QStringLiteral("tax")).toDouble() > 0)
        line(QStringLiteral("tax"), money(saleRow, "tax"));
    auto* rule = new QFrame(frame);
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);
    line(QStringLiteral("total"), money(saleRow, "total"),
         QStringLiteral("font-size: 17px; font-weight: 700;"));
    auto* heading = dataLabel(tr_(QStringLiteral("payment")), frame);
    heading->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600; color: palette(mid);"));
    column->addSpacing(4);
    column->addWidget(heading);
    // Cash and card are listed even when they are zero. The due line uses the same limit as
    // isPaid, so it appears exactly when the badge in the header does not say paid.
    line(QStringLiteral("cash"), money(saleRow, "cash_amount"));
    line(QStringLiteral("card"), money(saleRow, "card_amount"));
    if (saleRow.value(QStringLiteral("due_amount")).toDouble() > 0)
        line(QStringLiteral("due"), money(saleRow, "due_amount"),
             QStringLiteral("color: %1; font-weight: 600;").arg(dueColour));
    return frame;
}

// Needs no disabled state of its own: it is part of the content, which is not built until loading
// has ended.
QWidget* SaleDetailScreen::_buildPrintButton()
{
    auto* button = new QPushButton(PosIcons::icon(Glyph::Print, Theme::onAccentFill()),
                                   tr_(QStringLiteral("print")), _content);
    button->setObjectName(QStringLiteral("printButton"));
    button->setProperty("role", "primary");
    button->setFixedHeight(46);
    connect(button, &QPushButton::clicked, this, &SaleDetailScreen::_startPrint);
    return button;
}

void SaleDetailScreen::_startPrint()
{
    // No busy guard: each press is a new attempt.
    runDetached(_printReceipt(), "REPRINT ERROR:");
}

QCoro::Task<> SaleDetailScreen::_printReceipt()
{
    QPointer self(this);
    // The shop stored with the sale comes first, and the shop of the current session is used when
    // the sale names none.
    QString shopId = saleRow.value(QStringLiteral("shop_id")).toString();
    if (shopId.isEmpty())
        shopId = SessionService::currentShopId;
    // A copy taken at the press of the button, which stays in the coroutine while printing goes
    // on. It is set even for a sale without items, so the print service gets an empty list and not
    // an absent one.
    std::optional<QList<QVariantMap>> items = _items;
    QString failure;
    // Turns an exception into a text that the user can see. A non-empty "failure" is the sign that
    // something went wrong, which is why an exception without a message is given one.
    try {
        co_await PrintService::printSaleReceipt(saleRow, shopId, items);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("Print failed");
    }
    // A successful print ends here without a message. If the page was closed meanwhile, there is
    // nothing left to show an error on.
    if (!self || failure.isEmpty())
        co_return;
    showSnackBar(this, failure, FeedbackKind::Error);
}

/*
 * Collects cash and card amounts for a sale, works out the change or the due from them, and lets
 * the cashier find, add or drop a customer. The constructor builds the widgets, runs a first
 * refresh, then starts two database queries that finish later and fill in the customer list and
 * the right to leave a due. Handlers change the customer state and then call _refresh, which
 * redraws from that state and the fields' texts. Confirming reads the same texts again, and the
 * result is stored before the dialog accepts.
 */
#include "screens/payment_dialog.h"

#include "screens/add_customer_dialog.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/money.h"
#include "services/session_service.h"
#include "widgets/feedback.h"
#include "widgets/pos_icons.h"

#include <QAction>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString green = QStringLiteral("#2EA043");
const QString red = QStringLiteral("#D32F2F");

// Told apart from PosIcons::Glyph, which the constructor names in full.
enum class Glyph { Search, PersonAdd };

// The two line icons only this dialog draws.
QIcon lineIcon(Glyph glyph, const QColor& color)
{
    // Drawn on a 48 by 48 canvas with a 4 wide pen, so strokes reach 2 beyond the coordinates
    // given and must stay that far from the edge.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 4.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    if (glyph == Glyph::Search) {
        painter.drawEllipse(QRectF(8, 8, 22, 22));
        // The handle begins on the rim: the circle has its centre at (19, 19) and radius 11, so
        // its lower right point lies near (26.8, 26.8).
        painter.drawLine(QPointF(27, 27), QPointF(40, 40));
    } else {
        painter.drawEllipse(QRectF(10, 6, 16, 16));
        QPainterPath body;
        body.moveTo(4, 42);
        // Shoulders as one arc: both control points sit at y 28, so the curve peaks at 31.5, clear
        // of the head, which ends at y 22.
        body.cubicTo(4, 28, 32, 28, 32, 42);
        painter.drawPath(body);
        painter.drawLine(QPointF(40, 16), QPointF(40, 32));
        // Ends at 46 because the round cap adds 2, which just reaches the canvas edge at 48.
        painter.drawLine(QPointF(32, 24), QPointF(48 - 2, 24));
    }
    return QIcon(pixmap);
}

// A coloured message strip that starts hidden; _refresh gives it text and decides when it shows.
// The colour goes into the style sheet, so it has to be written in a form style sheets accept.
QLabel* panel(QWidget* parent, const char* objectName, const QString& colour)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: white; border-radius: 8px; padding: 10px;"
                       " font-weight: bold; }")
            .arg(colour));
    label->hide();
    return label;
}

// Puts a captioned input into the row and returns the input. The stretch of 1 matches the due box
// added beside it, so cash, card and due share the width evenly.
QLineEdit* amountField(QWidget* parent, QBoxLayout* row, const QString& labelKey, const char* objectName)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* label = new QLabel(tr_(labelKey), parent);
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setMinimumHeight(40);
    label->setBuddy(field);
    column->addWidget(label);
    column->addWidget(field);
    row->addLayout(column, 1);
    return field;
}

// A field's amount: a number with blanks around it counts as that number, anything else (and a
// negative amount, which no payment can be) as 0.
double amountOf(const QLineEdit* field)
{
    const auto value = Numbers::parseAmount(field->text());
    // In cents, as the store keeps it, so the change and the due match the stored sale.
    return value ? Money::roundCents(*value) : 0.0;
}

// A number typed that no payment can be: too large, or so large it is not finite.
bool outOfRange(const QLineEdit* field)
{
    // Asks the plain parser, so that a number too large for a payment can be told from text that
    // is no number. Zero and negative numbers are not reported here; amountOf deals with those.
    const auto value = Numbers::parse(field->text());
    return value && *value > 0 && !Numbers::saneAmount(*value);
}

// The text shown in the search field once a customer is chosen, for example "Ann (555)".
QString customerLine(const QVariantMap& row)
{
    return row.value(QStringLiteral("name")).toString() + QStringLiteral(" (") +
           row.value(QStringLiteral("mobile")).toString() + QStringLiteral(")");
}

} // namespace

// True only when the amount still is above zero after rounding to cents: 0.004 becomes 0.00 and
// gives false, 0.006 becomes 0.01 and gives true. Negative amounts give false.
bool exceedsHalfCent(double amount)
{
    return Money::roundCents(amount) > 0.0;
}

// shopId is taken by value because a coroutine keeps its own copy of such a parameter, while a
// reference could outlive the caller's string during the wait.
QCoro::Task<std::optional<PaymentResult>> PaymentDialog::ask(QWidget* parent, QString shopId, double total)
{
    co_return co_await ModalDialog::ask(new PaymentDialog(parent, std::move(shopId), total));
}

// Inside the body the name shopId means the parameter, already moved from, not the member. Code
// here that needs the shop has to use this->shopId or go through a method, as the two queries at
// the end do.
PaymentDialog::PaymentDialog(QWidget* parent, QString shopId, double total)
    : ModalDialog(parent), shopId(std::move(shopId)), total(total)
{
    setObjectName(QStringLiteral("paymentDialog"));
    setBoxWidth(420);
    QVBoxLayout* layout = boxLayout();

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr_(QStringLiteral("payment")), box());
    title->setObjectName(QStringLiteral("dialogTitle"));
    setAccessibleName(title->text());
    title->setProperty("role", QStringLiteral("title"));
    auto* addCustomer = new QPushButton(lineIcon(Glyph::PersonAdd, palette().color(QPalette::Highlight)),
                                        tr_(QStringLiteral("add_customer")), box());
    addCustomer->setObjectName(QStringLiteral("addCustomerButton"));
    addCustomer->setFlat(true);
    addCustomer->setAutoDefault(false);
    header->addWidget(title, 1);
    header->addWidget(addCustomer);
    layout->addLayout(header);

    auto* totalLabel =
        new QLabel(tr_(QStringLiteral("total")) + QStringLiteral(": ") + Money::format(total, 2), box());
    totalLabel->setObjectName(QStringLiteral("totalLabel"));
    totalLabel->setTextFormat(Qt::PlainText);
    totalLabel->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold;"));
    layout->addWidget(totalLabel);

    customerSearchController = new QLineEdit(box());
    customerSearchController->setObjectName(QStringLiteral("customerSearchField"));
    customerSearchController->setPlaceholderText(tr_(QStringLiteral("search_customer_hint")));
    customerSearchController->setAccessibleName(customerSearchController->placeholderText());
    customerSearchController->setMinimumHeight(40);
    // This mark and the clear action share the trailing end of the field; _refresh shows one of
    // them at a time.
    _searchMark = new QAction(lineIcon(Glyph::Search, palette().color(QPalette::PlaceholderText)), QString(),
                              customerSearchController);
    customerSearchController->addAction(_searchMark, QLineEdit::TrailingPosition);
    _clearCustomerAction =
        new QAction(PosIcons::icon(PosIcons::Glyph::Close), QString(), customerSearchController);
    _clearCustomerAction->setObjectName(QStringLiteral("clearCustomerAction"));
    customerSearchController->addAction(_clearCustomerAction, QLineEdit::TrailingPosition);
    layout->addWidget(customerSearchController);

    _matchesList = new QListWidget(box());
    _matchesList->setObjectName(QStringLiteral("customerMatches"));
    _matchesList->setMaximumHeight(140);
    _matchesList->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(_matchesList);

    _walkingHint = new QLabel(tr_(QStringLiteral("default_walking_customer_hint")), box());
    _walkingHint->setObjectName(QStringLiteral("walkingCustomerHint"));
    _walkingHint->setStyleSheet(QStringLiteral("color: grey; font-size: 12px;"));
    _walkingHint->setWordWrap(true);
    layout->addWidget(_walkingHint);

    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(8);
    cashController = amountField(box(), amounts, QStringLiteral("cash"), "cashField");
    cardController = amountField(box(), amounts, QStringLiteral("card"), "cardField");
    auto* dueBox = new QFrame(box());
    dueBox->setFrameShape(QFrame::StyledPanel);
    auto* dueColumn = new QVBoxLayout(dueBox);
    dueColumn->addWidget(new QLabel(tr_(QStringLiteral("due")), dueBox));
    _dueValue = new QLabel(dueBox);
    _dueValue->setObjectName(QStringLiteral("dueValue"));
    _dueValue->setStyleSheet(QStringLiteral("font-weight: bold;"));
    dueColumn->addWidget(_dueValue);
    amounts->addWidget(dueBox, 1);
    layout->addLayout(amounts);

    _changePanel = panel(box(), "changePanel", green);
    _duePanel = panel(box(), "duePanel", red);
    layout->addWidget(_changePanel);
    layout->addWidget(_duePanel);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tr_(QStringLiteral("cancel")), box());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* complete = new QPushButton(tr_(QStringLiteral("complete_payment")), box());
    complete->setObjectName(QStringLiteral("completeButton"));
    complete->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                       " font-weight: bold; }")
            .arg(green));
    for (auto* button : {cancel, complete}) {
        // Enter in the amount fields has its own meaning, next field or confirm. As auto-default
        // buttons these could be pressed by the dialog on that same key.
        button->setAutoDefault(false);
        button->setMinimumHeight(40);
        buttons->addWidget(button, 1);
    }
    layout->addLayout(buttons);

    // The returned task is dropped: the coroutine runs on without it, and looks after its own
    // errors and the dialog's lifetime.
    connect(addCustomer, &QPushButton::clicked, this, [this] { _openAddCustomer(); });
    // textEdited fires for typing only, not for setText or clear. Filling in the chosen customer's
    // name therefore doesn't start a new search.
    connect(customerSearchController, &QLineEdit::textEdited, this, &PaymentDialog::_searchCustomer);
    connect(_clearCustomerAction, &QAction::triggered, this, &PaymentDialog::_clearCustomer);
    connect(_matchesList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row number serves as the index into matches, which holds because _refresh fills the
        // list in the same order.
        const int row = _matchesList->row(item);
        if (row >= 0 && row < matches.size())
            _selectCustomer(matches[row]);
    });
    connect(cashController, &QLineEdit::textChanged, this, &PaymentDialog::_refresh);
    connect(cardController, &QLineEdit::textChanged, this, &PaymentDialog::_refresh);
    // setFocus has two overloads; qOverload<>() picks the one without a focus reason.
    connect(cashController, &QLineEdit::returnPressed, cardController, qOverload<>(&QWidget::setFocus));
    connect(cardController, &QLineEdit::returnPressed, this, &PaymentDialog::_confirmPayment);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(complete, &QPushButton::clicked, this, &PaymentDialog::_confirmPayment);

    // Sets the first visibility of the panels and icons. With both fields empty the whole total is
    // due, so a total of 50.00 opens with a due of 50.00 and no change.
    _refresh();
    // Both coroutines start running at the call and can touch the widgets through _refresh, so
    // they come after everything is built. Neither waits for the other, and their answers may
    // arrive in either order.
    _loadCustomers();
    _checkPermission();
}

void PaymentDialog::showEvent(QShowEvent* event)
{
    ModalDialog::showEvent(event);
    // Runs once control is back in the event loop, after the show has been handled, so the cursor
    // lands in the cash field. The field is the timer's context, so nothing happens if it is gone
    // by then.
    QTimer::singleShot(0, cashController, qOverload<>(&QWidget::setFocus));
}

QCoro::Task<> PaymentDialog::_loadCustomers()
{
    // The dialog may be destroyed while the query runs. The rows go into a local first, and
    // members are touched only after self is checked, on the error path as well.
    QPointer self(this);
    try {
        auto rows = co_await DatabaseHelper::instance().getCustomers(shopId);
        if (!self)
            co_return;
        customers = std::move(rows);
    } catch (const std::exception& e) {
        // No list then: the cashier can still sell to a walking customer.
        qDebug().noquote() << "PAYMENT CUSTOMERS ERROR:" << e.what();
        if (!self)
            co_return;
    }
    // Reached after a failure too, so a failed query counts as answered. The count can pass two,
    // since this also runs after a customer is added.
    ++_answers;
    _refresh();
}

QCoro::Task<> PaymentDialog::_checkPermission()
{
    QPointer self(this);
    try {
        const bool allowed = co_await DatabaseHelper::instance().hasPermission(
            shopId, SessionService::currentRole, QStringLiteral("sell_due"));
        if (!self)
            co_return;
        dueAllowed = allowed;
    } catch (const std::exception& e) {
        // The store refuses a due without the right again when the sale is saved.
        qDebug().noquote() << "PAYMENT PERMISSION ERROR:" << e.what();
        if (!self)
            co_return;
    }
    // No refresh is needed: dueAllowed is read only when the payment is confirmed.
    ++_answers;
}

// Filters the loaded customers in memory, without a query. A row matches when the text occurs
// anywhere in the mobile or, ignoring case, in the name. Blank input leaves no matches, which
// brings the hint back.
void PaymentDialog::_searchCustomer(const QString& text)
{
    matches.clear();
    if (!text.trimmed().isEmpty()) {
        const QString lower = text.toLower();
        for (const QVariantMap& row : std::as_const(customers)) {
            if (row.value(QStringLiteral("mobile")).toString().contains(text) ||
                row.value(QStringLiteral("name")).toString().toLower().contains(lower))
                matches.append(row);
        }
    }
    _refresh();
}

void PaymentDialog::_selectCustomer(const QVariantMap& row)
{
    // row may refer to an element of matches, as it does after a click in the list. It has to be
    // copied and its text built before matches is cleared, or it would dangle.
    selectedCustomer = row;
    customerSearchController->setText(customerLine(row));
    matches.clear();
    _refresh();
}

void PaymentDialog::_clearCustomer()
{
    selectedCustomer.reset();
    customerSearchController->clear();
    matches.clear();
    _refresh();
}

QCoro::Task<> PaymentDialog::_openAddCustomer()
{
    QPointer self(this);
    std::optional<QVariantMap> added;
    try {
        added = co_await AddCustomerDialog::ask(this, shopId);
    } catch (const std::exception& e) {
        qDebug().noquote() << "PAYMENT ADD CUSTOMER ERROR:" << e.what();
        co_return;
    }
    if (!self || !added)
        co_return;
    // Reloads first so that later searches find the new customer. The selection then uses the row
    // the add dialog returned, so it works even if the reload failed.
    co_await _loadCustomers();
    if (!self)
        co_return;
    _selectCustomer(*added);
}

// Checks in order: amounts in range, the right to leave a due, a customer for the due. The first
// failure shows a message and leaves the dialog open with its input. For a total of 100, cash 60
// and card 30 leave 10 due, which needs both the right and a customer; cash 100 needs neither.
void PaymentDialog::_confirmPayment()
{
    if (outOfRange(cashController) || outOfRange(cardController) || !std::isfinite(_paid())) {
        showSnackBar(this, tr_(QStringLiteral("amount_out_of_range")), FeedbackKind::Error);
        return;
    }
    const double due = _due();
    if (due > 0 && !dueAllowed) {
        showSnackBar(this, QStringLiteral("You do not have permission to sell on credit (due)."),
                     FeedbackKind::Error);
        return;
    }
    if (due > 0 && !selectedCustomer) {
        showSnackBar(this, tr_(QStringLiteral("select_customer_for_due_warning")), FeedbackKind::Error);
        return;
    }
    PaymentResult result;
    result.cash = _cash();
    result.card = _card();
    result.due = due;
    if (selectedCustomer) {
        result.customerId = selectedCustomer->value(QStringLiteral("id")).toLongLong();
        result.customerName = selectedCustomer->value(QStringLiteral("name")).toString();
    } else {
        // A walking customer has a translated name but no customerId, and the empty id is what
        // tells the caller so.
        result.customerName = tr_(QStringLiteral("walking_customer"));
    }
    // Set before accept, because answer() reports this value once the dialog closes.
    _result = result;
    accept();
}

double PaymentDialog::_cash() const
{
    return amountOf(cashController);
}

double PaymentDialog::_card() const
{
    return amountOf(cardController);
}

double PaymentDialog::_paid() const
{
    return _cash() + _card();
}

double PaymentDialog::_change() const
{
    // The difference is rounded again, since sums of cents carry binary residue: 0.10 + 0.20 -
    // 0.30 is a tiny positive number, not 0. For a total of 20.50, cash 20 and card 1 give a
    // change of 0.50.
    const double over = Money::roundCents(_paid() - total);
    return over > 0.0 ? over : 0.0;
}

double PaymentDialog::_due() const
{
    // The mirror of _change: at most one of the two is above zero, and both are 0 when the payment
    // is exact.
    const double left = Money::roundCents(total - _paid());
    return left > 0.0 ? left : 0.0;
}

// Safe to call at any time after construction of the widgets, and repeatedly: it reads the amount
// fields without writing to them, so their textChanged signals don't call it again.
void PaymentDialog::_refresh()
{
    const double change = _change();
    const double due = _due();
    _dueValue->setText(Money::amount(due, 2));
    _changePanel->setText(tr_(QStringLiteral("return_change")) + QStringLiteral(": ") +
                          Money::format(change, 2));
    _changePanel->setVisible(change > 0);
    _duePanel->setText(tr_(QStringLiteral("due_amount")) + QStringLiteral(": ") + Money::format(due, 2));
    _duePanel->setVisible(due > 0);

    const bool chosen = selectedCustomer.has_value();
    // While a customer is chosen the field can't be typed in, so its text and selectedCustomer
    // stay in step until the clear action resets both.
    customerSearchController->setReadOnly(chosen);
    _searchMark->setVisible(!chosen);
    _clearCustomerAction->setVisible(chosen);
    _walkingHint->setVisible(!chosen && matches.isEmpty());

    _matchesList->clear();
    for (const QVariantMap& row : std::as_const(matches))
        _matchesList->addItem(row.value(QStringLiteral("name")).toString() + QLatin1Char('\n') +
                              row.value(QStringLiteral("mobile")).toString());
    _matchesList->setVisible(!matches.isEmpty());
}

/*
 * Lets the user type a currency amount as the discount for the selected cart line or the whole
 * cart, once a permission lookup has said yes. The caller takes a snapshot with requestFor and
 * hands it to ask; the cart is not changed here, and the answer goes back as a map. The
 * constructor builds three stacked pages, loads the starting mode and then starts the lookup.
 * After that, edits and mode changes run through _refresh, which judges the text against the limit
 * of the current mode, and _apply repeats that judgement before closing.
 */
#include "screens/discount_dialog.h"

#include "services/app_translations.h"
#include "services/cart_model.h"
#include "services/database_helper.h"
#include "services/money.h"
#include "services/session_service.h"
#include "services/settings_service.h"
#include "widgets/pos_icons.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// The values double as page indexes of the stack, so the constructor has to insert the pages in
// this order: Waiting is 0, Locked 1, Editing 2.
enum View { Waiting, Locked, Editing };

// A decimal number as typed ("12.5", "-1", "1e3"); anything else counts as 0. A number that does
// not fit a double reads as not-a-number, which the limits refuse: it is never taken as an amount.
double readAmount(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    // from_chars accepts a minus sign but no plus sign, so one leading plus is stepped over.
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return 0.0;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // The whole text has to be used up: 12abc stops at the a and 12,5 at the comma, and both count
    // as 0 instead of 12. This comes before the range check, so 1e999x is 0 while 1e999 is
    // not-a-number.
    if (ptr != end)
        return 0.0;
    if (ec == std::errc::result_out_of_range)
        return std::numeric_limits<double>::quiet_NaN();
    if (ec != std::errc())
        return 0.0;
    return value;
}

QPushButton* segment(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setMinimumHeight(36);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid palette(mid); padding: 6px 12px; background: palette(base); }"
        "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }"
        "QPushButton:disabled { color: palette(mid); }"));
    return button;
}

} // namespace

DiscountDialog::Request DiscountDialog::requestFor(const CartModel& cart)
{
    Request request;
    const CartTotals totals = cart.totals();
    // The cart discount is limited by what is left after the line discounts: a subtotal of 50 with
    // 8 off the lines allows 42. A result below 0 is raised to 0.
    const double base = totals.subtotal - totals.itemDiscounts;
    request.cartType = cart.cartDiscountType();
    request.cartValue = cart.cartDiscountValue();
    request.cartMax = base > 0.0 ? base : 0.0;
    // Without a selected line hasItem stays false and itemMax empty, which disables the item
    // segment and makes the dialog start in cart mode.
    if (const CartItem* line = cart.selectedLine()) {
        request.hasItem = true;
        request.itemType = line->discountType;
        request.itemValue = line->discountValue;
        // The limit is the full price of the line before its present discount, since the new
        // amount replaces that one: 3 at 4.50 allow 13.50.
        request.itemMax = line->unitPrice() * double(line->quantity);
    }
    return request;
}

QCoro::Task<std::optional<QVariantMap>> DiscountDialog::ask(QWidget* parent, Request request)
{
    co_return co_await ModalDialog::ask(new DiscountDialog(parent, std::move(request)));
}

DiscountDialog::DiscountDialog(QWidget* parent, Request request)
    : ModalDialog(parent), _request(std::move(request))
{
    setObjectName(QStringLiteral("discountDialog"));
    _views = new QStackedWidget(box());
    boxLayout()->addWidget(_views);

    // Waiting for the permission answer: a spinner only.
    auto* waiting = new QWidget(_views);
    auto* waitingColumn = new QVBoxLayout(waiting);
    auto* spinner = new QProgressBar(waiting);
    spinner->setObjectName(QStringLiteral("permissionSpinner"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(6);
    waiting->setFixedHeight(60);
    waitingColumn->addWidget(spinner, 0, Qt::AlignVCenter);
    _views->insertWidget(Waiting, waiting);

    // Refused.
    auto* locked = new QWidget(_views);
    locked->setObjectName(QStringLiteral("lockedView"));
    auto* lockedColumn = new QVBoxLayout(locked);
    auto* lock = new QLabel(locked);
    lock->setPixmap(PosIcons::icon(PosIcons::Glyph::Lock, QColor(0xE5, 0x39, 0x35)).pixmap(40, 40));
    auto* refusal = new QLabel(tr_(QStringLiteral("discount_no_permission")), locked);
    refusal->setObjectName(QStringLiteral("refusalText"));
    refusal->setAlignment(Qt::AlignCenter);
    refusal->setWordWrap(true);
    auto* lockedCancel = new QPushButton(tr_(QStringLiteral("cancel")), locked);
    lockedCancel->setObjectName(QStringLiteral("lockedCancelButton"));
    lockedCancel->setAutoDefault(false);
    lockedColumn->addWidget(lock, 0, Qt::AlignHCenter);
    lockedColumn->addWidget(refusal);
    lockedColumn->addWidget(lockedCancel, 0, Qt::AlignRight);
    _views->insertWidget(Locked, locked);

    // Editing.
    auto* editor = new QWidget(_views);
    editor->setObjectName(QStringLiteral("editorView"));
    editor->setFixedWidth(360);
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* title = new QLabel(tr_(QStringLiteral("discount")), editor);
    title->setProperty("role", QStringLiteral("title"));
    column->addWidget(title);
    setAccessibleName(title->text());

    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(0);
    auto* itemSegment = segment(tr_(QStringLiteral("item_discount")), editor);
    itemSegment->setObjectName(QStringLiteral("itemSegment"));
    itemSegment->setEnabled(_request.hasItem);
    auto* cartSegment = segment(tr_(QStringLiteral("cart_discount")), editor);
    cartSegment->setObjectName(QStringLiteral("cartSegment"));
    _modes = new QButtonGroup(this);
    _modes->setExclusive(true);
    _modes->addButton(itemSegment);
    _modes->addButton(cartSegment);
    switchRow->addWidget(itemSegment, 1);
    switchRow->addWidget(cartSegment, 1);
    column->addLayout(switchRow);

    auto* label = new QLabel(tr_(QStringLiteral("discount_amount_label")), editor);
    column->addWidget(label);
    _amountField = new QLineEdit(editor);
    _amountField->setObjectName(QStringLiteral("amountField"));
    label->setBuddy(_amountField);
    _amountField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _amountField->setMinimumHeight(40);
    // The currency symbol sits inside the field, before the amount.
    auto* symbol = new QLabel(SettingsService::currency(), _amountField);
    symbol->setObjectName(QStringLiteral("currencyPrefix"));
    // The label lies on top of the field, so it lets clicks through to it. The text margin below
    // is taken from the label's width, so typing starts behind the symbol however long the
    // currency text is.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    symbol->setContentsMargins(10, 0, 0, 0);
    symbol->setFixedHeight(40);
    symbol->adjustSize();
    _amountField->setTextMargins(symbol->sizeHint().width() + 2, 0, 0, 0);
    label->setBuddy(_amountField);
    column->addWidget(_amountField);
    _note = new QLabel(editor);
    _note->setObjectName(QStringLiteral("amountNote"));
    _note->setTextFormat(Qt::PlainText);
    column->addWidget(_note);
    auto* clear = new QPushButton(tr_(QStringLiteral("clear_discount")), editor);
    clear->setObjectName(QStringLiteral("clearDiscountButton"));
    clear->setAutoDefault(false);
    clear->setFlat(true);
    clear->setStyleSheet(QStringLiteral("QPushButton { color: #D32F2F; border: none; padding: 4px 0; }"));
    column->addWidget(clear, 0, Qt::AlignLeading);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(tr_(QStringLiteral("cancel")), editor);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Buttons inside a QDialog are auto-default unless told otherwise, and Enter could then click
    // one of them in addition to the returnPressed signal that leads to _apply.
    cancel->setAutoDefault(false);
    _applyButton = new QPushButton(tr_(QStringLiteral("apply")), editor);
    _applyButton->setObjectName(QStringLiteral("applyButton"));
    _applyButton->setAutoDefault(false);
    _applyButton->setProperty("role", QStringLiteral("primary"));
    actions->addWidget(cancel);
    actions->addWidget(_applyButton);
    column->addLayout(actions);
    _views->insertWidget(Editing, editor);

    connect(lockedCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_applyButton, &QPushButton::clicked, this, &DiscountDialog::_apply);
    connect(_amountField, &QLineEdit::returnPressed, this, &DiscountDialog::_apply);
    connect(_amountField, &QLineEdit::textChanged, this, &DiscountDialog::_refresh);
    connect(clear, &QPushButton::clicked, this, &DiscountDialog::_clearDiscount);
    connect(itemSegment, &QPushButton::clicked, this, [this] { _setMode(QStringLiteral("item")); });
    connect(cartSegment, &QPushButton::clicked, this, [this] { _setMode(QStringLiteral("cart")); });

    // The mode has to be set before _loadForMode, which picks the type, value and limit by it. The
    // note and the apply button must exist by then too, as loading ends in _refresh.
    _mode = _request.hasItem ? QStringLiteral("item") : QStringLiteral("cart");
    (_request.hasItem ? itemSegment : cartSegment)->setChecked(true);
    _loadForMode();
    _views->setCurrentIndex(Waiting);
    _checkPermission();
}

// Starts in the constructor, which does not await it, and finishes later. Until an answer arrives
// _permissionChecked stays false and _apply does nothing.
QCoro::Task<> DiscountDialog::_checkPermission()
{
    // The dialog can be dismissed and destroyed while the lookup is pending, so the guard is
    // tested after the wait, before a member is touched.
    QPointer self(this);
    bool allowed = false;
    try {
        allowed = co_await DatabaseHelper::instance().hasPermission(
            SessionService::currentShopId, SessionService::currentRole, QStringLiteral("give_discount"));
    } catch (const std::exception& e) {
        // Not reported: the dialog waits until it is dismissed.
        qDebug().noquote() << "DISCOUNT PERMISSION ERROR:" << e.what();
        co_return;
    }
    if (!self)
        co_return;
    _allowed = allowed;
    _permissionChecked = true;
    _views->setCurrentIndex(_allowed ? Editing : Locked);
    if (_allowed)
        _amountField->setFocus();
    _refresh();
}

double DiscountDialog::_value() const
{
    return readAmount(_amountField->text());
}

std::optional<double> DiscountDialog::_max() const
{
    if (_mode == QStringLiteral("item"))
        return _request.itemMax;
    return _request.cartMax;
}

bool DiscountDialog::_invalid() const
{
    const double value = _value();
    // Runs before the comparison because not-a-number compares false with everything, so the test
    // against the limit alone would let it pass.
    if (!Numbers::saneAmount(value))
        return true;
    const auto max = _max();
    // The half cent of tolerance absorbs rounding noise and fits the later rounding: with a limit
    // of 10.00, 10.004 passes and is closed as 10.00, while 10.01 is refused. An empty limit means
    // no upper bound.
    return max && value > *max + 0.005;
}

void DiscountDialog::_apply()
{
    // The state of the button is not enough, because Enter in the field also lands here. An amount
    // that fails the check leaves the dialog open.
    if (!_permissionChecked || !_allowed || _invalid())
        return;
    const double amount = Money::roundCents(_value());
    // A rounded amount of 0 closes with a null type, which means no discount: an empty field, and
    // 0.004 as well, remove the present one.
    _closeWith(amount > 0.0 ? std::optional(QStringLiteral("amount")) : std::nullopt, amount);
}

void DiscountDialog::_clearDiscount()
{
    _closeWith(std::nullopt, 0.0);
}

void DiscountDialog::_closeWith(std::optional<QString> type, double value)
{
    // The result is stored before accept, which ends the dialog, because answer hands out this
    // member.
    _result = QVariantMap{{QStringLiteral("mode"), _mode},
                          {QStringLiteral("type"), type ? QVariant(*type) : QVariant()},
                          {QStringLiteral("value"), value}};
    accept();
}

void DiscountDialog::_loadForMode()
{
    const bool item = _mode == QStringLiteral("item");
    const auto& type = item ? _request.itemType : _request.cartType;
    const double value = item ? _request.itemValue : _request.cartValue;
    // A stored amount above 0 is put up for editing. A discount of another type leaves the field
    // empty, so its number is not mistaken for currency.
    _amountField->setText(type == QStringLiteral("amount") && value > 0.0 ? _plain(value) : QString());
    // setText signals a change only if the text differs. When both modes load the same text, this
    // call is what brings the note and the button to the new limit.
    _refresh();
}

void DiscountDialog::_setMode(const QString& mode)
{
    // A tap on the segment already chosen changes no mode, so it keeps what was typed.
    if (mode == _mode)
        return;
    _mode = mode;
    _loadForMode();
}

void DiscountDialog::_refresh()
{
    const bool invalid = _invalid();
    const auto max = _max();
    if (invalid) {
        _note->setText(tr_(QStringLiteral("discount_exceeds_total")));
        _note->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    } else {
        _note->setText(max ? tr_(QStringLiteral("refund_max_price")) + QStringLiteral(": ") + _money(*max)
                           : QString());
        _note->setStyleSheet(QString());
    }
    _note->setVisible(invalid || max);
    _applyButton->setEnabled(!invalid);
}

QString DiscountDialog::_money(double amount) const
{
    return Money::format(amount, 2);
}

QString DiscountDialog::_plain(double amount)
{
    // Whole amounts appear without decimals, 5.0 as 5, while 5.25 goes to Numbers::plain. The
    // bound keeps the value well inside the range of qint64, where the conversion is exact.
    if (std::isfinite(amount) && amount == std::trunc(amount) && std::fabs(amount) < 1e15)
        return QString::number(qint64(amount));
    return Numbers::plain(amount);
}

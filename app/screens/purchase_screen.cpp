/*
 * Takes in a purchase of stock through a form and lists the recent ones beside or below it. The
 * constructor builds the widgets without texts, rebuild fills those in, and _loadData fetches
 * categories, purchases and the right to add stock. A barcode, typed or scanned, goes through
 * _onBarcodeChanged, which fills the form from a known product and remembers in _filled what it
 * wrote, so that _clearLookupFill can take back just that. _savePurchase checks the form, writes
 * the purchase, empties the form and loads again. The coroutines can outlive the screen and test a
 * QPointer to it after waiting.
 */
#include "screens/purchase_screen.h"

#include "screens/barcode_scanner_dialog.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/session_service.h"
#include "services/sync_service.h"
#include "services/user_text.h"
#include "widgets/busy_button.h"
#include "widgets/elided_label.h"
#include "widgets/feedback.h"
#include "widgets/form_card.h"
#include "widgets/pos_icons.h"
#include "widgets/state_stack.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

using PosIcons::Glyph;

namespace {

QFrame* card(const QString& name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setProperty("role", QStringLiteral("card"));
    return frame;
}

QLabel* iconLabel(Glyph glyph, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(PosIcons::icon(glyph, colour).pixmap(20, 20));
    return label;
}

// The field's text for a stored number: its shortest form, a whole number with ".0".
QString numberField(const QVariant& value)
{
    return Numbers::plain(value.toDouble());
}

// toLongLong turns a null into 0, which would pass for an id; nullopt keeps "no category" apart
// from every number.
std::optional<qint64> idOf(const QVariant& value)
{
    return value.isNull() || !value.isValid() ? std::nullopt : std::optional(value.toLongLong());
}

} // namespace

// The parameter has the member's name and has been moved from by the time the body runs, so the
// body must not read shopId; the member functions it calls see the member.
PurchaseScreen::PurchaseScreen(QString shopId, QWidget* parent) : Page(parent), shopId(std::move(shopId))
{
    setObjectName(QStringLiteral("purchaseScreen"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new ToolStrip(content);
    _refreshButton =
        strip->addButton(QStringLiteral("refreshButton"), PosIcons::icon(Glyph::Refresh), QString());
    _scanButton = strip->addButton(QStringLiteral("scanButton"), PosIcons::icon(Glyph::Scanner), QString());
    _newButton =
        strip->addButton(QStringLiteral("newPurchaseButton"), PosIcons::icon(Glyph::AddCart), QString());
    _saveToolButton = strip->addButton(QStringLiteral("saveButton"), PosIcons::icon(Glyph::Save), QString());
    strip->addStretch();
    column->addWidget(strip);
    connect(_refreshButton, &QToolButton::clicked, this,
            [this] { runDetached(_loadData(), "PURCHASE LOAD ERROR:"); });
    connect(_scanButton, &QToolButton::clicked, this,
            [this] { runDetached(_scanBarcode(), "PURCHASE SCAN ERROR:"); });
    connect(_newButton, &QToolButton::clicked, this, &PurchaseScreen::_clearForm);
    connect(_saveToolButton, &QToolButton::clicked, this,
            [this] { runDetached(_savePurchase(), "PURCHASE SAVE ERROR:"); });

    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("purchaseScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    // A plain QBoxLayout, as for the two field pairs, since _arrange turns it between a row and a
    // column as the width changes.
    _columns = new QBoxLayout(QBoxLayout::LeftToRight, body);
    _columns->setContentsMargins(16, 12, 16, 16);
    _columns->setSpacing(16);
    _form = _formCard(body);
    _recent = _recentCard(body);
    _columns->addWidget(_form, 5, Qt::AlignTop);
    _columns->addWidget(_recent, 4, Qt::AlignTop);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    _stack = new StateStack(content, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_stack);

    // rebuild writes into widgets of both cards and _refreshView into the stack, so they come
    // after all of these exist. Both run before the first load, so the screen has texts and a
    // state while the data is on its way.
    rebuild();
    _refreshView();
    _barcodeController.edit->setFocus();
    runDetached(_loadData(), "PURCHASE LOAD ERROR:");
}

PurchaseScreen::~PurchaseScreen() = default;

// Makes the three widgets without placing them; the caller adds them to a layout. A Field holds
// pointers, so a copy of it still means the same widgets, which the loops over field lists in
// rebuild and _clearForm rely on.
PurchaseScreen::Field PurchaseScreen::_input(QWidget* parent, const QString& name)
{
    Field field;
    field.label = new QLabel(parent);
    field.label->setObjectName(name + QStringLiteral("Label"));
    field.label->setTextFormat(Qt::PlainText);
    field.edit = new QLineEdit(parent);
    field.edit->setObjectName(name + QStringLiteral("Field"));
    field.edit->setMinimumHeight(36);
    // The caption names the field for screen readers.
    field.label->setBuddy(field.edit);
    field.error = fieldErrorLabel(name + QStringLiteral("Error"), parent);
    return field;
}

QWidget* PurchaseScreen::_formCard(QWidget* parent)
{
    QFrame* frame = card(QStringLiteral("purchaseForm"), parent);
    auto* rows = new QVBoxLayout(frame);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(6);

    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(iconLabel(Glyph::Cart, Theme::accent(), frame));
    _heading = new QLabel(frame);
    _heading->setObjectName(QStringLiteral("purchaseHeading"));
    _heading->setTextFormat(Qt::PlainText);
    _heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    headingRow->addWidget(_heading, 1);
    rows->addLayout(headingRow);
    rows->addSpacing(6);

    // Each field goes in as a column of its own with stretch 1, so the two of a pair share the row
    // equally, and the error label stays under the field it belongs to.
    const auto stackField = [](QBoxLayout* into, const Field& field) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(field.label);
        box->addWidget(field.edit);
        box->addWidget(field.error);
        into->addLayout(box, 1);
    };

    _barcodeController = _input(frame, QStringLiteral("barcode"));
    _scanAction =
        _barcodeController.edit->addAction(PosIcons::icon(Glyph::Scanner), QLineEdit::TrailingPosition);
    connect(_scanAction, &QAction::triggered, this,
            [this] { runDetached(_scanBarcode(), "PURCHASE SCAN ERROR:"); });
    // textEdited fires for the user's typing alone, not for setText or clear. The form can thus be
    // emptied or filled from code without starting a look-up; _scanBarcode has to start its own.
    connect(_barcodeController.edit, &QLineEdit::textEdited, this,
            [this](const QString& text) { runDetached(_onBarcodeChanged(text), "PURCHASE LOOKUP ERROR:"); });
    _barcodeHint = new QLabel(frame);
    _barcodeHint->setObjectName(QStringLiteral("barcodeHint"));
    _barcodeHint->setTextFormat(Qt::PlainText);
    _barcodeHint->setWordWrap(true);
    _barcodeHint->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::muted)));
    rows->addWidget(_barcodeController.label);
    rows->addWidget(_barcodeController.edit);
    rows->addWidget(_barcodeHint);
    rows->addWidget(_barcodeController.error);

    _nameController = _input(frame, QStringLiteral("productName"));
    rows->addWidget(_nameController.label);
    rows->addWidget(_nameController.edit);
    rows->addWidget(_nameController.error);

    _buyingPriceController = _input(frame, QStringLiteral("buyingPrice"));
    _sellingPriceController = _input(frame, QStringLiteral("sellingPrice"));
    _buyingPriceController.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _sellingPriceController.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _pricePair = new QBoxLayout(QBoxLayout::LeftToRight);
    _pricePair->setSpacing(12);
    stackField(_pricePair, _buyingPriceController);
    stackField(_pricePair, _sellingPriceController);
    rows->addLayout(_pricePair);

    _quantityController = _input(frame, QStringLiteral("quantity"));
    _quantityController.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    _categoryLabel = new QLabel(frame);
    _categoryLabel->setObjectName(QStringLiteral("categoryLabel"));
    _categoryLabel->setTextFormat(Qt::PlainText);
    _categoryChoice = new QComboBox(frame);
    _categoryChoice->setObjectName(QStringLiteral("categoryChoice"));
    _categoryChoice->setMinimumHeight(36);
    _categoryLabel->setBuddy(_categoryChoice);
    // activated fires on the user's choice and not when _fillCategories clears and refills the
    // box. With currentIndexChanged, the clear would report index -1, whose data is invalid, and
    // idOf would wipe the selected category in the middle of the refill.
    connect(_categoryChoice, &QComboBox::activated, this,
            [this](int index) { _selectedCategoryId = idOf(_categoryChoice->itemData(index)); });
    _quantityPair = new QBoxLayout(QBoxLayout::LeftToRight);
    _quantityPair->setSpacing(12);
    stackField(_quantityPair, _quantityController);
    auto* categoryBox = new QVBoxLayout;
    categoryBox->setSpacing(4);
    categoryBox->addWidget(_categoryLabel);
    categoryBox->addWidget(_categoryChoice);
    categoryBox->addStretch();
    _quantityPair->addLayout(categoryBox, 1);
    rows->addLayout(_quantityPair);

    _lockNotice = new QWidget(frame);
    _lockNotice->setObjectName(QStringLiteral("lockNotice"));
    auto* lockRow = new QHBoxLayout(_lockNotice);
    lockRow->setContentsMargins(0, 4, 0, 4);
    lockRow->addWidget(iconLabel(Glyph::Lock, Theme::error, _lockNotice));
    _lockLabel = new QLabel(_lockNotice);
    _lockLabel->setObjectName(QStringLiteral("lockText"));
    _lockLabel->setTextFormat(Qt::PlainText);
    _lockLabel->setWordWrap(true);
    _lockLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::error)));
    lockRow->addWidget(_lockLabel, 1);
    rows->addWidget(_lockNotice);

    _saveButton = new BusyButton(QString(), frame);
    _saveButton->setObjectName(QStringLiteral("savePurchaseButton"));
    _saveButton->setProperty("role", QStringLiteral("primary"));
    _saveButton->setIcon(PosIcons::icon(Glyph::Check, Theme::onAccentFill()));
    _saveButton->setMinimumHeight(44);
    connect(_saveButton, &BusyButton::triggered, this,
            [this] { runDetached(_savePurchase(), "PURCHASE SAVE ERROR:"); });
    rows->addSpacing(6);
    rows->addWidget(_saveButton);
    return frame;
}

QWidget* PurchaseScreen::_recentCard(QWidget* parent)
{
    QFrame* frame = card(QStringLiteral("recentPurchases"), parent);
    auto* rows = new QVBoxLayout(frame);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(8);
    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(iconLabel(Glyph::History, Theme::accent(), frame));
    _recentHeading = new QLabel(frame);
    _recentHeading->setObjectName(QStringLiteral("recentHeading"));
    _recentHeading->setTextFormat(Qt::PlainText);
    _recentHeading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    headingRow->addWidget(_recentHeading, 1);
    _recentBadge = new QLabel(frame);
    _recentBadge->setObjectName(QStringLiteral("recentCount"));
    _recentBadge->setTextFormat(Qt::PlainText);
    _recentBadge->setProperty("role", QStringLiteral("pill"));
    headingRow->addWidget(_recentBadge);
    rows->addLayout(headingRow);
    _noPurchases = new QLabel(frame);
    _noPurchases->setObjectName(QStringLiteral("noPurchases"));
    _noPurchases->setTextFormat(Qt::PlainText);
    _noPurchases->setAlignment(Qt::AlignCenter);
    _noPurchases->setStyleSheet(QStringLiteral("color: %1; padding: 24px;").arg(Theme::css(Theme::muted)));
    rows->addWidget(_noPurchases);
    _recentRows = new QVBoxLayout;
    _recentRows->setSpacing(0);
    rows->addLayout(_recentRows);
    return frame;
}

void PurchaseScreen::_recentList()
{
    // takeAt hands over the layout item and leaves its widget on the parent, so both are deleted
    // here; without the widget's delete the old entries would stay visible under the new. The loop
    // ends when takeAt finds nothing and returns null.
    while (QLayoutItem* item = _recentRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool any = !_recentPurchases.isEmpty();
    _recentBadge->setVisible(any);
    _recentBadge->setText(QString::number(_recentPurchases.size()));
    _noPurchases->setVisible(!any);
    QWidget* parent = _recentRows->parentWidget();
    for (const QVariantMap& purchase : _recentPurchases) {
        auto* entry = new QWidget(parent);
        entry->setObjectName(QStringLiteral("purchaseEntry"));
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 6, 0, 6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new ElidedLabel(purchase.value(QStringLiteral("product_name")).toString(), entry);
        name->setObjectName(QStringLiteral("purchaseName"));
        name->setStyleSheet(QStringLiteral("font-weight: 700;"));
        // Ignored lets the label shrink below its text's width, so a long name is elided instead
        // of pushing the card wider.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A day written as yyyy-MM-dd is 4 + 1 + 2 + 1 + 2 = 10 characters, so a time following it
        // is cut off; a shorter text stays whole.
        const QString day = purchase.value(QStringLiteral("purchase_date")).toString().left(10);
        auto* detail =
            new ElidedLabel(QStringLiteral("Purchase: ") +
                                Money::format(purchase.value(QStringLiteral("buying_price")).toDouble()) +
                                QStringLiteral("  \u00B7  ") + day,
                            entry);
        detail->setObjectName(QStringLiteral("purchaseDetail"));
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        detail->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::muted)));
        texts->addWidget(name);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        auto* quantity =
            new QLabel(QStringLiteral("+") + purchase.value(QStringLiteral("quantity")).toString(), entry);
        quantity->setObjectName(QStringLiteral("purchaseQuantity"));
        quantity->setTextFormat(Qt::PlainText);
        quantity->setStyleSheet(
            QStringLiteral("background: %1; color: %2; border-radius: 9px; padding: 2px 8px;")
                .arg(Theme::css(Theme::success), Theme::css(Theme::onAccent)));
        line->addWidget(quantity);
        _recentRows->addWidget(entry);
    }
}

void PurchaseScreen::rebuild()
{
    setButtonText(_refreshButton, tr_(QStringLiteral("refresh")));
    setButtonText(_scanButton, tr_(QStringLiteral("scan_barcode")));
    setButtonText(_newButton, tr_(QStringLiteral("new_purchase")));
    setButtonText(_saveToolButton, tr_(QStringLiteral("save")));
    _heading->setText(tr_(QStringLiteral("new_purchase")));
    _barcodeController.label->setText(tr_(QStringLiteral("barcode")));
    _barcodeHint->setText(tr_(QStringLiteral("purchase_hint")));
    _scanAction->setText(tr_(QStringLiteral("scan_barcode")));
    _scanAction->setToolTip(tr_(QStringLiteral("scan_barcode")));
    _nameController.label->setText(tr_(QStringLiteral("product_name")));
    _buyingPriceController.label->setText(tr_(QStringLiteral("buying_price")));
    _sellingPriceController.label->setText(tr_(QStringLiteral("selling_price")));
    _quantityController.label->setText(tr_(QStringLiteral("purchase_quantity")));
    _categoryLabel->setText(tr_(QStringLiteral("category_optional")));
    _categoryChoice->setAccessibleName(tr_(QStringLiteral("category_optional")));
    _lockLabel->setText(_lockText());
    _saveButton->setText(tr_(QStringLiteral("save_purchase")));
    _saveButton->setAccessibleName(tr_(QStringLiteral("save_purchase")));
    _recentHeading->setText(tr_(QStringLiteral("recent_purchases")));
    _noPurchases->setText(tr_(QStringLiteral("no_purchases")));
    for (const Field& field : {_barcodeController, _nameController, _buyingPriceController,
                               _sellingPriceController, _quantityController})
        retranslateFieldError(field.error);
    _fillCategories();
    _recentList();
}

QString PurchaseScreen::_lockText() const
{
    return tr_(QStringLiteral("perm_add_stock")) + QStringLiteral(": ") + tr_(QStringLiteral("perm_denied"));
}

void PurchaseScreen::_fillCategories()
{
    _categoryChoice->clear();
    // Entry 0 carries an invalid value, which idOf turns into no category; the others carry their
    // id.
    _categoryChoice->addItem(tr_(QStringLiteral("no_category")), QVariant());
    for (const QVariantMap& category : _categories)
        _categoryChoice->addItem(category.value(QStringLiteral("name")).toString(),
                                 category.value(QStringLiteral("id")).toLongLong());
    // With ids 4 and 9 loaded and 9 selected, findData gives 2, as entry 0 is the one for no
    // category. An id not among the loaded categories, say from a look-up that answered before
    // _loadData, gives -1: the box shows no choice, while _selectedCategoryId is kept and can be
    // found by a later refill.
    const int index = _selectedCategoryId ? _categoryChoice->findData(*_selectedCategoryId) : 0;
    _categoryChoice->setCurrentIndex(index);
}

// Puts the flags _loading, _canAddStock and _saving on screen; whoever changes one calls this
// afterwards, or the buttons keep their old state. The toolbar's button follows the right alone,
// and a press on it during a save is dropped by _saveRunning.
void PurchaseScreen::_refreshView()
{
    _stack->setState(_loading ? StateStack::State::Loading : StateStack::State::Content);
    _saveToolButton->setEnabled(_canAddStock);
    _saveButton->setEnabled(_canAddStock && !_saving);
    _saveButton->setBusy(_saving);
    _lockNotice->setVisible(!_canAddStock);
}

void PurchaseScreen::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    _arrange();
}

void PurchaseScreen::_arrange()
{
    // 32 is the left and right margin of _columns, 16 each.
    const int available = width() - 32;
    const bool wide = available >= wideFrom;
    _columns->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The 5 to 4 share is meant for widths; in a stacked layout it would divide the height, so it
    // is 0 there.
    _columns->setStretch(0, wide ? 5 : 0);
    _columns->setStretch(1, wide ? 4 : 0);
    // Works out the form's width before the layout has run. If a window 1000 wide counts as wide,
    // the cards have 968, less the spacing 952, and 952 * 5 / 9 = 528 in whole numbers.
    // Multiplying first matters, since 5 / 9 alone is 0.
    const int formWidth = wide ? (available - _columns->spacing()) * 5 / 9 : available;
    const auto direction = formWidth >= pairsFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    _pricePair->setDirection(direction);
    _quantityPair->setDirection(direction);
}

// ---- Loading ----

QCoro::Task<> PurchaseScreen::_loadData()
{
    QPointer self(this);
    auto& store = DatabaseHelper::instance();
    const QString shop = shopId;
    // The three answers wait in locals and go into the members together after the last one. If a
    // query throws, the screen keeps the data it had, and rebuild, which may run in between, does
    // not see new categories beside old purchases.
    QList<QVariantMap> categories = co_await store.getCategories(shop);
    if (!self)
        co_return;
    QList<QVariantMap> purchases = co_await store.getPurchases(shop);
    if (!self)
        co_return;
    const QString role = SessionService::currentRole;
    const bool canAddStock = co_await store.hasPermission(shop, role, QStringLiteral("add_stock"));
    if (!self)
        co_return;
    _categories = std::move(categories);
    _recentPurchases = std::move(purchases);
    _canAddStock = canAddStock;
    _loading = false;
    _fillCategories();
    _recentList();
    _refreshView();
    ++_loads;
}

// ---- The barcode ----

QCoro::Task<> PurchaseScreen::_onBarcodeChanged(QString text)
{
    QPointer self(this);
    // The text is a parameter by value, because the signal's string need not outlive the first
    // wait.
    const QString code = text.trimmed();
    if (code.isEmpty()) {
        // No barcode any more: what the last product filled in belongs to it, not to a new one.
        _clearLookupFill();
        co_return;
    }
    // Look-ups can overlap: with 12 typed and then 123, the answer for 12 may come when the field
    // already says 123, and is then dropped by the comparison below. Trimming both sides keeps a
    // trailing space from counting as a change.
    const std::optional<QVariantMap> product =
        co_await DatabaseHelper::instance().getProductByBarcode(shopId, code);
    if (!self)
        co_return;
    // A newer change of the field has its own look-up coming.
    if (_barcodeController.edit->text().trimmed() != code)
        co_return;
    if (!product) {
        _clearLookupFill();
        co_return;
    }
    LookupFill fill{product->value(QStringLiteral("name")).toString(),
                    numberField(product->value(QStringLiteral("buying_price"))),
                    numberField(product->value(QStringLiteral("price"))),
                    idOf(product->value(QStringLiteral("category_id")))};
    _nameController.edit->setText(fill.name);
    _buyingPriceController.edit->setText(fill.buyingPrice);
    _sellingPriceController.edit->setText(fill.sellingPrice);
    _selectedCategoryId = fill.categoryId;
    _fillCategories();
    // Remembered as the exact texts written above, since _clearLookupFill compares text with text,
    // not number with number: a price filled as 12.0 and retyped as 12 counts as the user's own.
    _filled = fill;
}

// Take a look-up that filled in Tea, 10.0 and 12.0, after which the user changed the selling price
// to 15: name and buying price are emptied and 15 stays. A second call finds _filled empty and
// returns.
void PurchaseScreen::_clearLookupFill()
{
    if (!_filled)
        return;
    const auto clearIfUnchanged = [](QLineEdit* edit, const QString& filled) {
        if (edit->text() == filled)
            edit->clear();
    };
    clearIfUnchanged(_nameController.edit, _filled->name);
    clearIfUnchanged(_buyingPriceController.edit, _filled->buyingPrice);
    clearIfUnchanged(_sellingPriceController.edit, _filled->sellingPrice);
    if (_selectedCategoryId == _filled->categoryId) {
        _selectedCategoryId.reset();
        _fillCategories();
    }
    _filled.reset();
}

QCoro::Task<> PurchaseScreen::_scanBarcode()
{
    QPointer self(this);
    const std::optional<QString> code = co_await BarcodeScannerDialog::scan(this);
    if (!self || !code)
        co_return;
    const QString trimmed = code->trimmed();
    if (trimmed.isEmpty())
        co_return;
    // setText does not fire textEdited, so the look-up is started by hand below. The field must
    // hold the code first, because _onBarcodeChanged drops an answer that does not match the
    // field.
    _barcodeController.edit->setText(trimmed);
    co_await _onBarcodeChanged(trimmed);
}

// ---- Saving ----

void PurchaseScreen::_showError(const QString& text)
{
    showSnackBar(this, text, FeedbackKind::Error);
}

bool PurchaseScreen::_validate()
{
    const auto check = [](const Field& field, bool passes, const char* key) {
        setFieldError(field.error, passes ? QString() : QLatin1String(key));
        return passes;
    };
    bool valid = check(_nameController, !_nameController.edit->text().isEmpty(), "enter_name");
    // &= evaluates its right side even when valid is already false, where && would stop, so all
    // failing fields are marked in one go. The barcode is not checked and may be left empty.
    valid &= check(_buyingPriceController, Numbers::parse(_buyingPriceController.edit->text()).has_value(),
                   "enter_valid_price");
    valid &= check(_sellingPriceController, Numbers::parse(_sellingPriceController.edit->text()).has_value(),
                   "enter_valid_price");
    const auto quantity = Numbers::parseInt(_quantityController.edit->text());
    valid &= check(_quantityController, quantity && *quantity > 0, "enter_valid_quantity");
    return valid;
}

QCoro::Task<> PurchaseScreen::_savePurchase()
{
    // No wait lies between this test and setting the flag, so two presses cannot both get past.
    // _saving would not do here: it is set after the closed-day query, during which a second press
    // could start another save.
    if (_saveRunning)
        co_return;
    QPointer self(this);
    _saveRunning = true;
    try {
        if (!_canAddStock) {
            _showError(_lockText());
        } else if (_validate()) {
            const qint64 quantity = Numbers::parseInt(_quantityController.edit->text()).value_or(0);
            if (quantity <= 0) {
                _showError(tr_(QStringLiteral("enter_valid_quantity")));
            } else {
                const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
                auto& store = DatabaseHelper::instance();
                const bool closed = co_await store.isDayClosed(shopId, today);
                if (!self)
                    co_return;
                if (closed) {
                    _showError(tr_(QStringLiteral("day_closed_warning")));
                } else {
                    _saving = true;
                    _refreshView();
                    // Read out before the write is awaited, so typing in the meantime does not
                    // alter what is saved.
                    const QString barcode = _barcodeController.edit->text().trimmed();
                    const QString name = _nameController.edit->text().trimmed();
                    const double buyingPrice =
                        Numbers::parse(_buyingPriceController.edit->text()).value_or(0.0);
                    const double sellingPrice =
                        Numbers::parse(_sellingPriceController.edit->text()).value_or(0.0);
                    const QString username = SessionService::currentUsername;
                    co_await store.recordPurchase(shopId, barcode, name, _selectedCategoryId, buyingPrice,
                                                  sellingPrice, quantity, username);
                    // Comes before the test of self: the purchase is stored by now and should be
                    // synchronised even if the screen was closed in the meantime.
                    SyncService::instance().syncSoon();
                    if (!self)
                        co_return;
                    _saving = false;
                    _refreshView();
                    showSnackBar(this, tr_(QStringLiteral("purchase_saved")), FeedbackKind::Success);
                    _clearForm();
                    // Detached and not awaited, so a failing reload does not land in the catch
                    // below and look like a failed save, and the next purchase need not wait for
                    // it.
                    runDetached(_loadData(), "PURCHASE LOAD ERROR:");
                }
            }
        }
    } catch (const std::exception& failure) {
        if (!self)
            co_return;
        // The form is not cleared on a failure, so the entries are there for another try.
        _saving = false;
        _refreshView();
        _showError(errorText(failure));
    }
    // The earlier returns after the flag was set happen just when the screen is gone, so as long
    // as it exists the flag is taken back here.
    if (self)
        _saveRunning = false;
}

// Also voids a look-up still under way: the barcode field is empty afterwards and no longer
// matches its code. _filled has to go as well, or a later look-up without a result would compare
// the next purchase's texts with the last product's.
void PurchaseScreen::_clearForm()
{
    for (const Field& field : {_barcodeController, _nameController, _buyingPriceController,
                               _sellingPriceController, _quantityController}) {
        field.edit->clear();
        setFieldError(field.error, QString());
    }
    // Reset before the refill, which picks its entry by this member.
    _selectedCategoryId.reset();
    _filled.reset();
    _fillCategories();
}

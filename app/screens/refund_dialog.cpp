/*
 * Drives the refund dialog from a handful of member fields: the loaded flags and lists, the chosen
 * mode, and the last error and success texts. Handlers change those fields and then call _redraw,
 * which picks the visible page from them. _init fills the data once, and _reload replaces only the
 * sales. The by-invoice and by-product pages hold their own selection and saving state and report
 * back through signals. Closing passes through reject, which waits while either page is saving.
 */
#include "screens/refund_dialog.h"

#include "screens/barcode_scanner_dialog.h"
#include "screens/refund_dialog_by_invoice.h"
#include "screens/refund_dialog_by_product.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/session_service.h"
#include "services/settings_service.h"
#include "widgets/double_click_tail.h"
#include "widgets/notice.h"
#include "widgets/pos_icons.h"
#include "widgets/state_stack.h"
#include "widgets/tool_strip.h"

#include <QButtonGroup>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

RefundDialog::RefundDialog(QWidget* parent, QString shopId_, QString username_)
    : ModalDialog(parent), shopId(std::move(shopId_)), username(std::move(username_))
{
    setObjectName(QStringLiteral("refundDialog"));
    // The frame comes first: _redraw and the later part of _init use the widgets and both refund
    // pages without checking that they exist.
    _buildFrame();
    _redraw();
    // Started without waiting; a failure leaves the spinner up and the dialog closable.
    runDetached(_init(), "REFUND LOAD ERROR:");
}

// Puts the current currency text directly before the amount, with two decimals: 12.5 becomes the
// currency text followed by 12.50.
QString RefundDialog::money(double amount)
{
    return SettingsService::currencyNotifier().value() + QString::number(amount, 'f', 2);
}

// Collects everything in locals and copies it to the members only after the last wait. A _redraw
// that happens in between still sees _loading and shows the spinner, never half of the data.
QCoro::Task<> RefundDialog::_init()
{
    // The dialog can be destroyed while a query is pending. The pointer then turns null, so it is
    // tested after each wait and before any member is touched.
    QPointer self(this);
    const QString shop = shopId;
    const bool canRefund = co_await DatabaseHelper::instance().hasPermission(
        shop, SessionService::currentRole, QStringLiteral("refund"));
    if (!self)
        co_return;
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const bool dayClosed = co_await DatabaseHelper::instance().isDayClosed(shop, day);
    if (!self)
        co_return;
    QList<QVariantMap> sales;
    QList<QVariantMap> products;
    // Without the permission neither list is queried and both stay empty, since _redraw shows the
    // gate page instead. A closed day does not skip the queries.
    if (canRefund) {
        sales = co_await DatabaseHelper::instance().getTodayRefundableSales(shop);
        if (!self)
            co_return;
        products = co_await DatabaseHelper::instance().getProducts(shop);
        if (!self)
            co_return;
    }
    // Maps product id to barcode for the by-product list and its search. Products without a
    // barcode get no entry, so looking up their id yields an empty string.
    QHash<qint64, QString> barcodes;
    for (const QVariantMap& product : products) {
        const QString barcode = product.value(QStringLiteral("barcode")).toString();
        if (!barcode.isEmpty())
            barcodes.insert(product.value(QStringLiteral("id")).toLongLong(), barcode);
    }
    _canRefund = canRefund;
    _dayClosed = dayClosed;
    _sales = std::move(sales);
    _barcodes = std::move(barcodes);
    _loading = false;
    _redraw();
    // The same condition under which _redraw can show the list; on the gate page the search field
    // is not visible and gets no focus.
    if (_canRefund && !_dayClosed)
        _searchController->setFocus();
}

// Handed to both pages as their reload callback. Permission, day state and barcodes keep the
// values _init read; only the sales are fetched again.
QCoro::Task<> RefundDialog::_reload()
{
    QPointer self(this);
    QList<QVariantMap> sales = co_await DatabaseHelper::instance().getTodayRefundableSales(shopId);
    if (!self)
        co_return;
    _sales = std::move(sales);
    _redraw();
}

void RefundDialog::_buildFrame()
{
    setBoxWidth(640);
    box()->setMaximumHeight(640);
    QVBoxLayout* column = boxLayout();

    auto* header = new QHBoxLayout;
    _backButton = new QToolButton(box());
    _backButton->setObjectName(QStringLiteral("refundBack"));
    _backButton->setIcon(PosIcons::icon(PosIcons::Glyph::Back));
    _backButton->setAutoRaise(true);
    setIconButtonTip(_backButton, tr_(QStringLiteral("back")));
    connect(_backButton, &QToolButton::clicked, this, &RefundDialog::_backToList);
    _title = new QLabel(box());
    _title->setObjectName(QStringLiteral("refundTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // Ignoring the text's own width keeps a long product or invoice title from widening the
    // dialog; _redraw shortens the text to fit instead.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* close = new QToolButton(box());
    close->setObjectName(QStringLiteral("refundClose"));
    close->setIcon(PosIcons::icon(PosIcons::Glyph::Close));
    close->setAutoRaise(true);
    setIconButtonTip(close, tr_(QStringLiteral("close")));
    // reject is virtual, so the click reaches this class's override and is held back during a save
    // like any other rejection.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(_backButton);
    header->addWidget(_title, 1);
    header->addWidget(close);
    column->addLayout(header);
    column->addSpacing(6);

    _body = new QStackedWidget;
    // Two levels of switching: _state chooses between the spinner and the content, _body chooses
    // the page inside the content.
    _state = new StateStack(_body, box());
    _state->setMinimumHeight(420);
    column->addWidget(_state, 1);

    _gatePage = new QWidget(_body);
    {
        auto* layout = new QVBoxLayout(_gatePage);
        _gateText = new Notice(_gatePage);
        _gateText->setObjectName(QStringLiteral("refundGate"));
        layout->addWidget(_gateText, 0, Qt::AlignCenter);
    }
    _body->addWidget(_gatePage);

    _listPage = new QWidget(_body);
    {
        auto* layout = new QVBoxLayout(_listPage);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        _modes = new QButtonGroup(this);
        _modes->setExclusive(true);
        const QStringList keys{QStringLiteral("refund_by_product"), QStringLiteral("refund_by_invoice")};
        // The loop index serves three purposes: position in keys, button id in the group, and the
        // value stored in _refundMode. 0 is by product, 1 is by invoice, and the tests for 0
        // further down rely on this order.
        for (int mode = 0; mode < 2; ++mode) {
            auto* segment = new QPushButton(_listPage);
            segment->setObjectName(mode == 0 ? QStringLiteral("modeByProduct")
                                             : QStringLiteral("modeByInvoice"));
            segment->setCheckable(true);
            // Push buttons in a dialog are auto-default, so Enter in the search field could press
            // a segment, which switches the mode and clears the search.
            segment->setAutoDefault(false);
            // Drawn glyphs: an emoji in the label would show as a box where no font has it.
            segment->setIcon(PosIcons::icon(mode == 0 ? PosIcons::Glyph::Scanner : PosIcons::Glyph::Receipt));
            setButtonText(segment, tr_(keys[mode]));
            _modes->addButton(segment, mode);
            segments->addWidget(segment, 1);
        }
        // idClicked comes from clicks only, so the setChecked call in _redraw does not lead back
        // into _onModeChosen.
        connect(_modes, &QButtonGroup::idClicked, this, &RefundDialog::_onModeChosen);
        layout->addLayout(segments);
        _listSuccess = new Notice(_listPage, FeedbackKind::Success);
        _listSuccess->setObjectName(QStringLiteral("refundSuccess"));
        _listError = new Notice(_listPage);
        _listError->setObjectName(QStringLiteral("refundError"));
        layout->addWidget(_listSuccess);
        layout->addWidget(_listError);
        auto* searchRow = new QHBoxLayout;
        _searchController = new QLineEdit(_listPage);
        _searchController->setObjectName(QStringLiteral("refundSearch"));
        _searchController->setClearButtonEnabled(false);
        // textEdited fires for typing but not for setText or clear. Code that changes the text
        // itself therefore has to bring the list up to date on its own.
        connect(_searchController, &QLineEdit::textEdited, this, &RefundDialog::_onSearchChanged);
        connect(_searchController, &QLineEdit::returnPressed, this,
                [this] { _onSearchSubmitted(_searchController->text()); });
        _scanButton = new QToolButton(_listPage);
        _scanButton->setObjectName(QStringLiteral("refundScan"));
        _scanButton->setIcon(PosIcons::icon(PosIcons::Glyph::Scanner));
        connect(_scanButton, &QToolButton::clicked, this,
                [this] { runDetached(_scan(), "REFUND SCAN ERROR:"); });
        searchRow->addWidget(_searchController, 1);
        searchRow->addWidget(_scanButton);
        layout->addLayout(searchRow);
        auto* scroll = new QScrollArea(_listPage);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        _entries = new QWidget(scroll);
        _entriesColumn = new QVBoxLayout(_entries);
        _entriesColumn->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(_entries);
        layout->addWidget(scroll, 1);
        auto* note = new QLabel(tr_(QStringLiteral("refund_only_today")) + QStringLiteral(". ") +
                                    tr_(QStringLiteral("refund_due_sales_note")) + QStringLiteral("."),
                                _listPage);
        note->setObjectName(QStringLiteral("refundNote"));
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: palette(mid); font-size: 11px;"));
        layout->addWidget(note);
    }
    _body->addWidget(_listPage);

    _byInvoice = new RefundByInvoicePage(shopId, username, _body);
    _byProduct = new RefundByProductPage(shopId, username, _body);
    // Both pages must exist by now, because _pages() returns the two member pointers as they
    // stand.
    for (RefundPage* page : _pages()) {
        _body->addWidget(page);
        page->reload = [this] { return _reload(); };
        connect(page, &RefundPage::chosen, this, [this] {
            // The entry opened its view under the pointer: the rest of a double tap on it would
            // press the view's steppers.
            ignoreRestOfDoubleClick(this);
            _error.reset();
            _success.reset();
            _redraw();
        });
        connect(page, &RefundPage::confirming, this, [this] {
            _error.reset();
            _redraw();
        });
        connect(page, &RefundPage::changed, this, &RefundDialog::_redraw);
        // Captured by value, so the shared finished handler knows which page the result came from.
        const bool byProduct = page == _byProduct;
        connect(page, &RefundPage::finished, this,
                [this, byProduct](std::optional<QString> error, std::optional<QString> success) {
                    _onFinished(error, success, byProduct);
                });
    }
}

// True while either page is writing; the back button is disabled and closing is postponed for that
// time.
bool RefundDialog::_saving() const
{
    return _byInvoice->saving() || _byProduct->saving();
}

QList<RefundPage*> RefundDialog::_pages() const
{
    return {_byInvoice, _byProduct};
}

// Brings the whole dialog in line with the members and can be called at any time after
// _buildFrame. The first matching case wins: loading, no permission, closed day, selected sale,
// selected product, list. If both pages had a selection, the sale would be shown.
void RefundDialog::_redraw()
{
    const bool open = !_loading && _canRefund && !_dayClosed;
    const bool bySale = open && _byInvoice->hasSelection();
    const bool byGroup = open && !bySale && _byProduct->hasSelection();
    _backButton->setVisible(bySale || byGroup);
    _backButton->setEnabled(!_saving());
    QString title = tr_(QStringLiteral("refund"));
    if (bySale)
        title += QStringLiteral(" - ") + _byInvoice->selectionTitle();
    else if (byGroup)
        title += QStringLiteral(" - ") + _byProduct->selectionTitle();
    // Before the first layout the label's width says little, so at least 200 pixels are assumed: a
    // width of 120 elides at 200, a width of 480 at 480. The tooltip, the property and the
    // accessible name carry the full title.
    _title->setText(_title->fontMetrics().elidedText(title, Qt::ElideRight, qMax(_title->width(), 200)));
    _title->setToolTip(title);
    _title->setProperty("fullText", title);
    setAccessibleName(title);

    if (_loading) {
        _state->setState(StateStack::State::Loading);
        return;
    }
    _state->setState(StateStack::State::Content);
    if (!_canRefund) {
        _gateText->set(tr_(QStringLiteral("perm_denied")) + QStringLiteral(" (") +
                       tr_(QStringLiteral("perm_refund")) + QStringLiteral(")"));
        _body->setCurrentWidget(_gatePage);
    } else if (_dayClosed) {
        _gateText->set(tr_(QStringLiteral("day_closed_warning")));
        _body->setCurrentWidget(_gatePage);
    } else if (bySale) {
        // The page in front shows the same _error that the list would show, so one field serves
        // all three views.
        _byInvoice->refresh(_error);
        _body->setCurrentWidget(_byInvoice);
    } else if (byGroup) {
        _byProduct->refresh(_error);
        _body->setCurrentWidget(_byProduct);
    } else {
        _modes->button(_refundMode)->setChecked(true);
        _listSuccess->set(_success);
        _listError->set(_error ? std::optional(QStringLiteral("⚠  ") + *_error) : std::nullopt);
        _scanButton->setVisible(_refundMode == 0);
        setIconButtonTip(_scanButton, tr_(QStringLiteral("scan_barcode")));
        _searchController->setPlaceholderText(_refundMode == 0
                                                  ? tr_(QStringLiteral("barcode_or_product_name"))
                                                  : tr_(QStringLiteral("refund_search_hint")));
        _searchController->setAccessibleName(_searchController->placeholderText());
        // takeAt gives up the layout item but leaves its widget alive, so both are deleted. The
        // stretch has no widget, and deleting null does nothing. Deleting at once also matters for
        // findChildren below, which would still find rows that were merely scheduled for deletion.
        while (QLayoutItem* item = _entriesColumn->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (_refundMode == 0)
            _byProduct->fillList(_entriesColumn, _entries, _sales, _barcodes, _searchController->text());
        else
            _byInvoice->fillList(_entriesColumn, _entries, _sales, _searchController->text());
        // Keeps a short list at the top instead of spreading its rows over the full height.
        _entriesColumn->addStretch(1);
        // Shown now rather than on the layout's deferred pass, so the list is complete at once.
        for (auto* entry : _entries->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            entry->show();
        _body->setCurrentWidget(_listPage);
    }
}

// Drops the selection of both pages, which is what makes _redraw fall through to the list. Mode
// and search text stay, so the user returns to the same filtered list.
void RefundDialog::_backToList()
{
    for (RefundPage* page : _pages())
        page->clearSelection();
    _error.reset();
    _redraw();
}

void RefundDialog::_onModeChosen(int mode)
{
    _refundMode = mode;
    // Cleared before the redraw, because the new list is filtered by this text.
    _searchController->clear();
    _error.reset();
    _redraw();
}

void RefundDialog::_onSearchChanged()
{
    // Only the by-product list drops its red notice on typing; both lists follow the text.
    if (_refundMode == 0)
        _error.reset();
    _redraw();
}

// Enter or a scanned code in by-product mode; by-invoice mode and blank text are ignored. A
// refusal is shown as the error, an opened selection clears both messages, and with neither the
// earlier messages stay.
void RefundDialog::_onSearchSubmitted(const QString& text)
{
    if (_refundMode != 0 || text.trimmed().isEmpty())
        return;
    const std::optional<QString> refusal = _byProduct->submit(text.trimmed(), _sales, _barcodes);
    if (refusal)
        _error = refusal;
    else if (_byProduct->hasSelection()) {
        _error.reset();
        _success.reset();
    }
    _redraw();
}

// A cancelled or empty scan changes nothing. Otherwise the code goes through the same path as
// typed text followed by Enter, and it remains in the field, so after a refusal the list is
// filtered by it.
QCoro::Task<> RefundDialog::_scan()
{
    QPointer self(this);
    const std::optional<QString> code = co_await BarcodeScannerDialog::scan(this);
    if (!self || !code || code->isEmpty())
        co_return;
    _searchController->setText(*code);
    _onSearchSubmitted(*code);
}

void RefundDialog::reject()
{
    if (_saving()) {
        // Only remembers the wish to close; _onFinished carries it out once the page reports its
        // result.
        _closeWhenWritten = true;
        return;
    }
    ModalDialog::reject();
}

void RefundDialog::_onFinished(const std::optional<QString>& error, const std::optional<QString>& success,
                               bool byProduct)
{
    if (_closeWhenWritten) {
        // Calls the base version directly, so the dialog closes whatever _saving() returns at this
        // moment; the override could postpone it again. The result is not shown in this case.
        ModalDialog::reject();
        return;
    }
    // The error is overwritten even when empty, so an old one disappears, while _success changes
    // only when a new text arrives.
    _error = error;
    if (success) {
        _success = success;
        // A finished by-product refund empties the search so the next product starts from the full
        // list; a by-invoice refund keeps its filter.
        if (byProduct)
            _searchController->clear();
    }
    _redraw();
}

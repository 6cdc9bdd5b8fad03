#include "screens/refund_dialog.h"
#include "widgets/tool_strip.h"

#include "services/user_text.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/db_rule_exception.h"
#include "services/money.h"
#include "services/session_service.h"
#include "services/settings_service.h"
#include "widgets/busy_button.h"
#include "widgets/pos_icons.h"

#include <QButtonGroup>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString noticeStyle(const QColor& color)
{
    return QStringLiteral("QLabel { background: rgba(%1, %2, %3, 30); border: 1px solid %4;"
                          " border-radius: 8px; padding: 8px; color: palette(text); }")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.name());
}

const QColor red(0xC6, 0x28, 0x28);
const QColor green(0x2E, 0xA0, 0x43);

} // namespace

RefundDialog::RefundDialog(QWidget* parent, QString shopId_, QString username_)
    : ModalDialog(parent), shopId(std::move(shopId_)), username(std::move(username_))
{
    setObjectName(QStringLiteral("refundDialog"));
    _buildFrame();
    _redraw();
    // Started without waiting; a failure leaves the spinner up and the dialog closable.
    auto start = [](QPointer<RefundDialog> self) -> QCoro::Task<> {
        try {
            co_await self->_init();
        } catch (const std::exception& e) {
            qWarning("REFUND LOAD ERROR: %s", e.what());
        }
    };
    start(QPointer(this));
}

QCoro::Task<> RefundDialog::_init()
{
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
    if (canRefund) {
        sales = co_await DatabaseHelper::instance().getTodayRefundableSales(shop);
        if (!self)
            co_return;
        products = co_await DatabaseHelper::instance().getProducts(shop);
        if (!self)
            co_return;
    }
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
    if (_canRefund && !_dayClosed)
        _searchController->setFocus();
}

QCoro::Task<> RefundDialog::_reload()
{
    QPointer self(this);
    QList<QVariantMap> sales = co_await DatabaseHelper::instance().getTodayRefundableSales(shopId);
    if (!self)
        co_return;
    _sales = std::move(sales);
    _redraw();
}

QString RefundDialog::_m(double amount)
{
    return SettingsService::currencyNotifier().value() + QString::number(amount, 'f', 2);
}

QWidget* RefundDialog::_notice(const QString& text, const QColor& color, const QString& icon, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(noticeStyle(color));
    label->setProperty("icon", icon);
    label->setText(text);
    return label;
}

void RefundDialog::_setNotice(QLabel* label, const std::optional<QString>& text)
{
    const QString icon = label->property("icon").toString();
    label->setVisible(text.has_value());
    label->setText(text ? (icon.isEmpty() ? *text : icon + QStringLiteral("  ") + *text) : QString());
}

void RefundDialog::_buildFrame()
{
    setBoxWidth(640);
    box()->setMaximumHeight(640);
    QVBoxLayout* column = boxLayout();

    auto* header = new QHBoxLayout;
    _backButton = new QToolButton(box());
    _backButton->setObjectName(QStringLiteral("refundBack"));
    _backButton->setText(QStringLiteral("←"));
    _backButton->setAutoRaise(true);
    connect(_backButton, &QToolButton::clicked, this, &RefundDialog::_backToList);
    _title = new QLabel(box());
    _title->setObjectName(QStringLiteral("refundTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* close = new QToolButton(box());
    close->setObjectName(QStringLiteral("refundClose"));
    close->setIcon(PosIcons::icon(PosIcons::Glyph::Close));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(_backButton);
    header->addWidget(_title, 1);
    header->addWidget(close);
    column->addLayout(header);
    column->addSpacing(6);

    _body = new QStackedWidget(box());
    _body->setMinimumHeight(420);
    column->addWidget(_body, 1);

    _spinnerPage = new QWidget(_body);
    {
        auto* layout = new QVBoxLayout(_spinnerPage);
        auto* spinner = new QProgressBar(_spinnerPage);
        spinner->setObjectName(QStringLiteral("refundSpinner"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setMaximumWidth(120);
        layout->addWidget(spinner, 0, Qt::AlignCenter);
    }
    _body->addWidget(_spinnerPage);

    _gatePage = new QWidget(_body);
    {
        auto* layout = new QVBoxLayout(_gatePage);
        _gateText = static_cast<QLabel*>(_notice(QString(), red, QString(), _gatePage));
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
        for (int mode = 0; mode < 2; ++mode) {
            auto* segment = new QPushButton(_listPage);
            segment->setObjectName(mode == 0 ? QStringLiteral("modeByProduct")
                                             : QStringLiteral("modeByInvoice"));
            segment->setCheckable(true);
            segment->setAutoDefault(false);
            // Drawn glyphs: an emoji in the label would show as a box where no font has it.
            segment->setIcon(PosIcons::icon(mode == 0 ? PosIcons::Glyph::Scanner : PosIcons::Glyph::Receipt));
            segment->setText(tr_(keys[mode]));
            _modes->addButton(segment, mode);
            segments->addWidget(segment, 1);
        }
        connect(_modes, &QButtonGroup::idClicked, this, &RefundDialog::_onModeChosen);
        layout->addLayout(segments);
        _listSuccess = static_cast<QLabel*>(_notice(QString(), green, QStringLiteral("✔"), _listPage));
        _listSuccess->setObjectName(QStringLiteral("refundSuccess"));
        _listError = static_cast<QLabel*>(_notice(QString(), red, QStringLiteral("⚠"), _listPage));
        _listError->setObjectName(QStringLiteral("refundError"));
        layout->addWidget(_listSuccess);
        layout->addWidget(_listError);
        auto* searchRow = new QHBoxLayout;
        _searchController = new QLineEdit(_listPage);
        _searchController->setObjectName(QStringLiteral("refundSearch"));
        _searchController->setClearButtonEnabled(false);
        connect(_searchController, &QLineEdit::textEdited, this, &RefundDialog::_onSearchChanged);
        connect(_searchController, &QLineEdit::returnPressed, this,
                [this] { _onSearchSubmitted(_searchController->text()); });
        _scanButton = new QToolButton(_listPage);
        _scanButton->setObjectName(QStringLiteral("refundScan"));
        _scanButton->setIcon(PosIcons::icon(PosIcons::Glyph::Scanner));
        connect(_scanButton, &QToolButton::clicked, this, [this] {
            auto run = [](QPointer<RefundDialog> self) -> QCoro::Task<> {
                try {
                    co_await self->_scan();
                } catch (const std::exception& e) {
                    qWarning("REFUND SCAN ERROR: %s", e.what());
                }
            };
            run(QPointer(this));
        });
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

    _salePage = new QWidget(_body);
    {
        auto* layout = new QVBoxLayout(_salePage);
        layout->setContentsMargins(0, 0, 0, 0);
        _saleError = static_cast<QLabel*>(_notice(QString(), red, QStringLiteral("⚠"), _salePage));
        layout->addWidget(_saleError);
        auto* scroll = new QScrollArea(_salePage);
        scroll->setObjectName(QStringLiteral("refundCards"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        _cards = new QWidget(scroll);
        new QVBoxLayout(_cards);
        scroll->setWidget(_cards);
        layout->addWidget(scroll, 1);
        auto* totalRow = new QHBoxLayout;
        totalRow->addWidget(new QLabel(tr_(QStringLiteral("refund_total")), _salePage));
        _saleTotal = new QLabel(_salePage);
        _saleTotal->setObjectName(QStringLiteral("refundSaleTotal"));
        _saleTotal->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
        totalRow->addStretch(1);
        totalRow->addWidget(_saleTotal);
        layout->addLayout(totalRow);
        _saleConfirm =
            new BusyButton(QStringLiteral("↶ ") + tr_(QStringLiteral("refund_confirm")), _salePage);
        _saleConfirm->setObjectName(QStringLiteral("refundSaleConfirm"));
        _saleConfirm->setProperty("role", QStringLiteral("primary"));
        connect(_saleConfirm, &BusyButton::triggered, this, [this] {
            auto run = [](QPointer<RefundDialog> self) -> QCoro::Task<> { co_await self->_confirm(); };
            run(QPointer(this));
        });
        layout->addWidget(_saleConfirm);
    }
    _body->addWidget(_salePage);

    _productPage = new QWidget(_body);
    {
        auto* layout = new QVBoxLayout(_productPage);
        layout->setContentsMargins(0, 0, 0, 0);
        _productError = static_cast<QLabel*>(_notice(QString(), red, QStringLiteral("⚠"), _productPage));
        layout->addWidget(_productError);
        auto* scroll = new QScrollArea(_productPage);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget(scroll);
        auto* innerColumn = new QVBoxLayout(inner);
        _productCounts = new QLabel(inner);
        _productCounts->setObjectName(QStringLiteral("refundProductCounts"));
        _productCounts->setWordWrap(true);
        innerColumn->addWidget(_productCounts);
        auto* sideBySide = new QHBoxLayout;
        auto* stepper = new QVBoxLayout;
        stepper->addWidget(new QLabel(tr_(QStringLiteral("refund_qty")), inner));
        auto* stepRow = new QHBoxLayout;
        _pMinus = new QPushButton(PosIcons::icon(PosIcons::Glyph::Minus), QString(), inner);
        _pMinus->setObjectName(QStringLiteral("refundProductMinus"));
        _pQtyLabel = new QLabel(inner);
        _pQtyLabel->setObjectName(QStringLiteral("refundProductQty"));
        _pQtyLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
        _pPlus = new QPushButton(PosIcons::icon(PosIcons::Glyph::Plus), QString(), inner);
        _pPlus->setObjectName(QStringLiteral("refundProductPlus"));
        connect(_pMinus, &QPushButton::clicked, this, [this] { _changeQty(_pQty - 1); });
        connect(_pPlus, &QPushButton::clicked, this, [this] { _changeQty(_pQty + 1); });
        stepRow->addWidget(_pMinus);
        stepRow->addWidget(_pQtyLabel);
        stepRow->addWidget(_pPlus);
        stepper->addLayout(stepRow);
        sideBySide->addLayout(stepper);
        auto* priceColumn = new QVBoxLayout;
        priceColumn->addWidget(new QLabel(tr_(QStringLiteral("refund_unit_price")), inner));
        auto* priceRow = new QHBoxLayout;
        auto* prefix = new QLabel(inner);
        prefix->setObjectName(QStringLiteral("currencyPrefix"));
        priceRow->addWidget(prefix);
        _pPriceController = new QLineEdit(inner);
        _pPriceController->setObjectName(QStringLiteral("refundProductPrice"));
        _pPriceController->setAccessibleName(tr_(QStringLiteral("price")));
        _pPriceController->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(_pPriceController, &QLineEdit::textEdited, this, [this] {
            _pPriceEdited = true;
            _updateProductView();
        });
        priceRow->addWidget(_pPriceController, 1);
        priceColumn->addLayout(priceRow);
        _pNote = new QLabel(inner);
        _pNote->setObjectName(QStringLiteral("refundProductNote"));
        priceColumn->addWidget(_pNote);
        sideBySide->addLayout(priceColumn, 1);
        innerColumn->addLayout(sideBySide);
        auto* heading = new QLabel(tr_(QStringLiteral("refund_from_invoices")), inner);
        heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
        innerColumn->addWidget(heading);
        _allocRows = new QWidget(inner);
        _allocRows->setObjectName(QStringLiteral("refundAllocation"));
        new QVBoxLayout(_allocRows);
        _allocRows->layout()->setContentsMargins(0, 0, 0, 0);
        innerColumn->addWidget(_allocRows);
        innerColumn->addStretch(1);
        scroll->setWidget(inner);
        layout->addWidget(scroll, 1);
        auto* totalRow = new QHBoxLayout;
        totalRow->addWidget(new QLabel(tr_(QStringLiteral("refund_total")), _productPage));
        totalRow->addStretch(1);
        _pTotalLabel = new QLabel(_productPage);
        _pTotalLabel->setObjectName(QStringLiteral("refundProductTotal"));
        _pTotalLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
        totalRow->addWidget(_pTotalLabel);
        layout->addLayout(totalRow);
        _productConfirm =
            new BusyButton(QStringLiteral("↶ ") + tr_(QStringLiteral("refund_confirm")), _productPage);
        _productConfirm->setObjectName(QStringLiteral("refundProductConfirm"));
        _productConfirm->setProperty("role", QStringLiteral("primary"));
        connect(_productConfirm, &BusyButton::triggered, this, [this] {
            auto run = [](QPointer<RefundDialog> self) -> QCoro::Task<> { co_await self->_confirmProduct(); };
            run(QPointer(this));
        });
        layout->addWidget(_productConfirm);
    }
    _body->addWidget(_productPage);
}

void RefundDialog::_redraw()
{
    const bool open = !_loading && _canRefund && !_dayClosed;
    _backButton->setVisible(open && (_selectedSale || _selectedGroup));
    _backButton->setEnabled(!_saving);
    QString title = tr_(QStringLiteral("refund"));
    if (open && _selectedSale)
        title += QStringLiteral(" - ") + _selectedSale->value(QStringLiteral("invoice_number")).toString();
    else if (open && _selectedGroup)
        title += QStringLiteral(" - ") + _selectedGroup->productName;
    _title->setText(_title->fontMetrics().elidedText(title, Qt::ElideRight, qMax(_title->width(), 200)));
    _title->setToolTip(title);
    _title->setProperty("fullText", title);

    if (_loading) {
        _body->setCurrentWidget(_spinnerPage);
    } else if (!_canRefund) {
        _setNotice(_gateText, tr_(QStringLiteral("perm_denied")) + QStringLiteral(" (") +
                                  tr_(QStringLiteral("perm_refund")) + QStringLiteral(")"));
        _body->setCurrentWidget(_gatePage);
    } else if (_dayClosed) {
        _setNotice(_gateText, tr_(QStringLiteral("day_closed_warning")));
        _body->setCurrentWidget(_gatePage);
    } else if (_selectedSale) {
        _updateItemsView();
        _body->setCurrentWidget(_salePage);
    } else if (!_selectedGroup) {
        _modes->button(_refundMode)->setChecked(true);
        _setNotice(_listSuccess, _success);
        _setNotice(_listError, _error);
        _scanButton->setVisible(_refundMode == 0);
        setIconButtonTip(_scanButton, tr_(QStringLiteral("scan_barcode")));
        _searchController->setPlaceholderText(_refundMode == 0
                                                  ? tr_(QStringLiteral("barcode_or_product_name"))
                                                  : tr_(QStringLiteral("refund_search_hint")));
        _searchController->setAccessibleName(_searchController->placeholderText());
        while (QLayoutItem* item = _entriesColumn->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (_refundMode == 0)
            _fillGroupList(_entriesColumn);
        else
            _fillSalesList(_entriesColumn);
        _entriesColumn->addStretch(1);
        // Shown now rather than on the layout's deferred pass, so the list is complete at once.
        for (auto* entry : _entries->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            entry->show();
        _body->setCurrentWidget(_listPage);
    } else {
        _updateProductView();
        _body->setCurrentWidget(_productPage);
    }
}

void RefundDialog::_backToList()
{
    _selectedSale.reset();
    _selectedGroup.reset();
    _error.reset();
    _redraw();
}

void RefundDialog::_onModeChosen(int mode)
{
    _refundMode = mode;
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

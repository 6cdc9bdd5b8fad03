/*
 * Builds a form that ties a discount to one product and stores it through DatabaseHelper. When
 * adding, each change of the barcode text starts _lookupBarcode, which sets _foundProduct; when
 * editing, the constructor takes the product from the promotion's row and locks the barcode. _save
 * needs _foundProduct and stores the type chosen through _setType with the parsed value. It runs
 * detached, _saving keeps it to one write at a time, and the dialog is accepted once the write is
 * done.
 */
#include "screens/add_promotion_dialog.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/settings_service.h"
#include "services/user_text.h"
#include "widgets/busy_button.h"
#include "widgets/notice.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

// The title is chosen from row before row is moved into promotion. The body must therefore read
// promotion.
AddPromotionDialog::AddPromotionDialog(QWidget* parent, QString shopIdValue, std::optional<QVariantMap> row)
    : EditorDialog(parent, tr_(row ? QStringLiteral("edit_promotion") : QStringLiteral("new_promotion"))),
      shopId(std::move(shopIdValue)), promotion(std::move(row))
{
    setObjectName(QStringLiteral("addPromotionDialog"));
    _barcodeController = addField(QStringLiteral("barcodeField"), tr_(QStringLiteral("barcode")));

    _productLine = new QLabel(box());
    _productLine->setObjectName(QStringLiteral("productLine"));
    // Product names are shown letter for letter; a name containing "<b>" is not read as markup.
    _productLine->setTextFormat(Qt::PlainText);
    _productLine->setWordWrap(true);
    formLayout()->addWidget(_productLine);
    formLayout()->addSpacing(8);

    // The type toggle: two buttons of equal width, the chosen one filled.
    auto* toggle = new QHBoxLayout;
    toggle->setSpacing(8);
    _percentButton = new QPushButton(QStringLiteral("%"), box());
    _percentButton->setObjectName(QStringLiteral("percentButton"));
    _amountButton = new QPushButton(SettingsService::currencyNotifier().value(), box());
    _amountButton->setObjectName(QStringLiteral("amountButton"));
    for (QPushButton* button : {_percentButton, _amountButton}) {
        // A checkable button flips its own state on a click, so clicking the chosen one would
        // leave neither checked. _setType runs after that flip and sets both states again, which
        // keeps exactly one checked.
        button->setCheckable(true);
        // Without this, Enter in an input could press a type button and change the discount type.
        button->setAutoDefault(false);
        button->setMinimumHeight(36);
        button->setAccessibleName(button->text());
        toggle->addWidget(button, 1);
    }
    connect(_percentButton, &QPushButton::clicked, this, [this] { _setType(QStringLiteral("percent")); });
    connect(_amountButton, &QPushButton::clicked, this, [this] { _setType(QStringLiteral("amount")); });
    formLayout()->addLayout(toggle);
    formLayout()->addSpacing(8);

    _valueController = addField(QStringLiteral("valueField"), tr_(QStringLiteral("discount")));
    _valueController->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // addField hands back only the input, so its label is found through the buddy link. If none is
    // found _valueLabel stays null, and _setType allows for that.
    for (QLabel* label : box()->findChildren<QLabel*>())
        if (label->buddy() == _valueController)
            _valueLabel = label;
    connect(_valueController, &QLineEdit::returnPressed, this, [this] { _startSave(); });

    addSaveButtons(tr_(QStringLiteral("save")), tr_(QStringLiteral("cancel")));
    connect(saveButton(), &BusyButton::triggered, this, [this] { _startSave(); });

    // Only the adding branch listens to the barcode text, so filling the field here starts no
    // lookup. The product is put together from the row, with just the two keys this dialog reads:
    // id and name.
    if (promotion) {
        _foundProduct =
            QVariantMap{{QStringLiteral("id"), promotion->value(QStringLiteral("product_id"))},
                        {QStringLiteral("name"), promotion->value(QStringLiteral("product_name"))}};
        _barcodeController->setText(promotion->value(QStringLiteral("product_barcode")).toString());
        _barcodeController->setReadOnly(true);
        // Whatever is not "amount" counts as a percentage, an empty or missing type included, so
        // the rest of the dialog deals with two values only.
        _discountType =
            promotion->value(QStringLiteral("discount_type")).toString() == QLatin1String("amount")
                ? QStringLiteral("amount")
                : QStringLiteral("percent");
        _valueController->setText(
            Numbers::plain(promotion->value(QStringLiteral("discount_value")).toDouble()));
    } else {
        connect(_barcodeController, &QLineEdit::textChanged, this, [this](const QString& text) {
            runDetached(_lookupBarcode(text), "PROMOTION BARCODE LOOKUP ERROR:");
        });
    }
    // Has to come after both buttons, the value field and its label exist, since it styles and
    // names them. It also gives the dialog its first look.
    _setType(_discountType);
    _showProduct();
}

QCoro::Task<std::optional<bool>> AddPromotionDialog::ask(QWidget* parent, QString shopId,
                                                         std::optional<QVariantMap> promotion)
{
    co_return co_await ModalDialog::ask(new AddPromotionDialog(parent, shopId, promotion));
}

void AddPromotionDialog::showEvent(QShowEvent* event)
{
    EditorDialog::showEvent(event);
    // When editing, the barcode is read-only, so the focus is not sent there.
    if (!isEditing())
        _barcodeController->setFocus();
}

// Keeps the stored type, the buttons and the value's label in step, so the type should be changed
// only through here. The constructor passes _discountType itself, and assigning it to itself
// changes nothing.
void AddPromotionDialog::_setType(const QString& type)
{
    _discountType = type;
    const bool percent = type == QLatin1String("percent");
    _percentButton->setChecked(percent);
    _amountButton->setChecked(!percent);
    const QString filled =
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; }")
            .arg(Theme::css(Theme::accent()), Theme::css(Theme::onAccentFill()));
    const QString outlined = QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px; }")
                                 .arg(Theme::css(Theme::accent()));
    _percentButton->setStyleSheet(percent ? filled : outlined);
    _amountButton->setStyleSheet(percent ? outlined : filled);
    // The value keeps its text; only its label follows the type.
    const QString unit = percent ? QStringLiteral("%") : SettingsService::currencyNotifier().value();
    const QString label = tr_(QStringLiteral("discount")) + QStringLiteral(" (") + unit + QStringLiteral(")");
    if (_valueLabel)
        _valueLabel->setText(label);
    _valueController->setAccessibleName(label);
}

void AddPromotionDialog::_showProduct()
{
    // Call this after each change of _foundProduct. The style sheet is replaced as a whole, so the
    // bold of a found product does not stay on the hint.
    if (_foundProduct) {
        _productLine->setText(tr_(QStringLiteral("product")) + QStringLiteral(": ") +
                              _foundProduct->value(QStringLiteral("name")).toString());
        _productLine->setStyleSheet(QStringLiteral("font-weight: 700;"));
    } else {
        _productLine->setText(tr_(QStringLiteral("barcode_product_hint")));
        _productLine->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px;").arg(Theme::css(Theme::muted)));
    }
    _productLine->setAccessibleName(_productLine->text());
}

// text is taken by value because the coroutine outlives the signal that started it; a reference
// could dangle once the lookup waits.
QCoro::Task<> AddPromotionDialog::_lookupBarcode(QString text)
{
    QPointer self(this);
    const QString barcode = text.trimmed();
    if (barcode.isEmpty()) {
        _foundProduct.reset();
        _showProduct();
        co_return;
    }
    // The store answers in the order asked, so the last answer is the field's last text.
    const std::optional<QVariantMap> found =
        co_await DatabaseHelper::instance().getProductByBarcode(shopId, barcode);
    if (!self)
        co_return;
    // An unknown barcode gives an empty optional, which also drops the product found before. _save
    // then asks for a product instead of using one that no longer matches the field.
    _foundProduct = found;
    _showProduct();
}

void AddPromotionDialog::_startSave()
{
    runDetached(_save(), "PROMOTION SAVE ERROR:");
}

QCoro::Task<> AddPromotionDialog::_save()
{
    QPointer self(this);
    if (_saving)
        co_return;
    // The product is checked before the value. Both warnings use the same notice, so the user sees
    // one at a time, the missing product first.
    if (!_foundProduct) {
        notice()->showMessage(tr_(QStringLiteral("find_product_first_warning")), FeedbackKind::Normal);
        co_return;
    }
    const std::optional<double> value = Numbers::parseAmount(_valueController->text());
    // Text that is no amount and an amount of zero or less get the same warning. The order
    // matters: *value may be read only once value is known to be there.
    if (!value || *value <= 0) {
        notice()->showMessage(tr_(QStringLiteral("enter_valid_discount")), FeedbackKind::Normal);
        co_return;
    }
    notice()->clear();
    _saving = true;
    saveButton()->setBusy(true);
    // A copy, so a click on a type button during the write does not alter what is being stored.
    const QString type = _discountType;
    const double discountValue = *value;
    try {
        auto& store = DatabaseHelper::instance();
        // An update passes only the id, the type and the value, because the product of an existing
        // promotion cannot change here.
        if (promotion) {
            const qint64 id = promotion->value(QStringLiteral("id")).toLongLong();
            co_await store.updatePromotion(id, type, discountValue);
        } else {
            const qint64 productId = _foundProduct->value(QStringLiteral("id")).toLongLong();
            co_await store.insertPromotion(shopId, productId, type, discountValue);
        }
    } catch (const std::exception& failure) {
        // The dialog may have gone during the write, and then there is nobody left to show the
        // failure to. Otherwise it becomes usable again with its inputs kept.
        if (!self)
            co_return;
        _saving = false;
        saveButton()->setBusy(false);
        notice()->showMessage(errorText(failure), FeedbackKind::Error);
        co_return;
    }
    // The promotion is stored by now, whether or not the dialog still exists to be closed.
    if (self)
        accept();
}

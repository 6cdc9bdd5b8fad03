/*
 * Builds the product form and saves it as a new row or as a change to an existing one. _productId
 * decides which: _takeOver() sets it, either from the product given by the opener or from a row
 * found by its barcode, and _showMode() adapts the title and button. Typing and scanning both lead
 * to _onBarcodeChanged(). A picture is compressed and written to disk as soon as it is picked,
 * while the row receives only its path on saving. The slow steps are coroutines that check a
 * QPointer after waiting, because the dialog may be gone by then.
 */
#include "screens/add_product_dialog.h"

#include "screens/barcode_scanner_dialog.h"
#include "services/app_paths.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/file_selector_service.h"
#include "services/image_compressor.h"
#include "services/money.h"
#include "services/session_service.h"
#include "services/sync_service.h"
#include "services/user_text.h"
#include "widgets/busy_button.h"
#include "widgets/notice.h"
#include "widgets/pos_icons.h"
#include "widgets/product_image.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

using Glyph = PosIcons::Glyph;

namespace {

// A price as typed: a finite number from 0 to the largest amount any field takes.
std::optional<double> readPrice(const QString& text)
{
    return Numbers::parseAmount(text);
}

// Keeps a missing id apart from a real one: toLongLong() would turn a null database value into 0,
// which would then pass for a category with id 0.
std::optional<qint64> optionalId(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return value.toLongLong();
}

} // namespace

// The parameters are moved into the members and carry different names, so shopId, categories and
// product in the body mean the filled members and not the emptied parameters.
AddProductDialog::AddProductDialog(QWidget* parent, QString shopIdValue, QList<QVariantMap> categoryRows,
                                   std::optional<QVariantMap> productRow)
    : EditorDialog(parent, tr_(QStringLiteral("new_product")), 460), shopId(std::move(shopIdValue)),
      categories(std::move(categoryRows)), product(std::move(productRow))
{
    setObjectName(QStringLiteral("addProductDialog"));

    // The picture box: the picture with a remove badge, or an invitation to add one.
    _pictureBox = new QPushButton(box());
    _pictureBox->setObjectName(QStringLiteral("pictureBox"));
    _pictureBox->setFixedSize(pictureSide, pictureSide);
    _pictureBox->setAutoDefault(false);
    _pictureBox->setFlat(true);
    _pictureBox->setAccessibleName(tr_(QStringLiteral("add_image")));
    _pictureBox->setStyleSheet(
        QStringLiteral("QPushButton#pictureBox { border: 1px dashed palette(mid); border-radius: 10px; }"));
    auto* pictureLayout = new QVBoxLayout(_pictureBox);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    _picture = new ProductImage(std::nullopt, pictureSide, pictureSide, 10, _pictureBox);
    // The picture and the invitation cover the button, so they let mouse events through; otherwise
    // a click on them would not reach _pictureBox. The remove badge does take clicks, so pressing
    // it does not open the file choice as well.
    _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    pictureLayout->addWidget(_picture);
    _addPhoto = new QWidget(_pictureBox);
    _addPhoto->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* addLayout = new QVBoxLayout(_addPhoto);
    auto* addIcon = new QLabel(_addPhoto);
    addIcon->setPixmap(PosIcons::icon(Glyph::AddPhoto).pixmap(32, 32));
    addIcon->setAlignment(Qt::AlignCenter);
    auto* addText = new QLabel(tr_(QStringLiteral("add_image")), _addPhoto);
    addText->setTextFormat(Qt::PlainText);
    addText->setAlignment(Qt::AlignCenter);
    addLayout->addWidget(addIcon);
    addLayout->addWidget(addText);
    pictureLayout->addWidget(_addPhoto);
    _removePicture = new QToolButton(_pictureBox);
    _removePicture->setObjectName(QStringLiteral("removePictureButton"));
    _removePicture->setIcon(PosIcons::icon(Glyph::Close, Theme::onAccent));
    _removePicture->setIconSize(QSize(12, 12));
    _removePicture->setFixedSize(22, 22);
    // The badge is placed by hand, outside the layout. It is 22 pixels wide and starts 24 before
    // the right edge, which leaves a margin of 2, the same as at the top.
    _removePicture->move(pictureSide - 24, 2);
    _removePicture->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 11px; }")
            .arg(Theme::css(Theme::error)));
    setIconButtonTip(_removePicture, tr_(QStringLiteral("remove_image")));
    connect(_removePicture, &QToolButton::clicked, this, [this] {
        // The file stays on disk: only the product's reference to it goes.
        _imagePath.reset();
        _showPicture();
    });
    connect(_pictureBox, &QPushButton::clicked, this,
            [this] { runDetached(_pickImage(), "PRODUCT PICTURE ERROR:"); });
    formLayout()->addWidget(_pictureBox, 0, Qt::AlignHCenter);
    formLayout()->addSpacing(8);

    _barcodeController = addField(QStringLiteral("barcodeField"), tr_(QStringLiteral("barcode")));
    QAction* scan =
        _barcodeController->addAction(PosIcons::icon(Glyph::Scanner), QLineEdit::TrailingPosition);
    scan->setToolTip(tr_(QStringLiteral("scan_barcode")));
    scan->setText(tr_(QStringLiteral("scan_barcode")));
    // QLineEdit makes its own tool button for an action and offers no direct access to it. The
    // button is found among the children by its default action, so that it can get a name and a
    // tip.
    for (QToolButton* button : _barcodeController->findChildren<QToolButton*>()) {
        if (button->defaultAction() == scan) {
            _scanButton = button;
            button->setObjectName(QStringLiteral("scanButton"));
            setIconButtonTip(button, tr_(QStringLiteral("scan_barcode")));
        }
    }
    connect(scan, &QAction::triggered, this, [this] { runDetached(_scanBarcode(), "PRODUCT SCAN ERROR:"); });
    connect(_barcodeController, &QLineEdit::textChanged, this, [this](const QString& text) {
        // setText() emits textChanged before it returns, so code that fills the field raises
        // _fillingBarcode around the call to keep this handler from starting a lookup.
        if (!_fillingBarcode)
            runDetached(_onBarcodeChanged(text), "PRODUCT BARCODE LOOKUP ERROR:");
    });

    _nameController = addField(QStringLiteral("nameField"), tr_(QStringLiteral("product_name")));
    _buyingPriceController =
        addField(QStringLiteral("buyingPriceField"), tr_(QStringLiteral("buying_price")));
    _buyingPriceController->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _priceController = addField(QStringLiteral("priceField"), tr_(QStringLiteral("selling_price")));
    _priceController->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _stockController = addField(QStringLiteral("stockField"), tr_(QStringLiteral("stock_amount")));
    _stockController->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(_stockController, &QLineEdit::returnPressed, this, [this] { _startSave(); });

    _category = new QComboBox(box());
    _category->setObjectName(QStringLiteral("categoryField"));
    _category->setMinimumHeight(36);
    // Carries an invalid value, which optionalId() reads as no category. It has to stay at index
    // 0, because _takeOver() falls back to that index.
    _category->addItem(tr_(QStringLiteral("no_category")), QVariant());
    for (const QVariantMap& category : categories)
        _category->addItem(category.value(QStringLiteral("name")).toString(),
                           category.value(QStringLiteral("id")));
    // activated comes only from a choice by the user, not from setCurrentIndex(). This lets
    // _takeOver() move the selection without overwriting _categoryId.
    connect(_category, &QComboBox::activated, this,
            [this](int index) { _categoryId = optionalId(_category->itemData(index)); });
    addRow(tr_(QStringLiteral("category_optional")), _category);

    addSaveButtons(tr_(QStringLiteral("save")), tr_(QStringLiteral("cancel")));
    connect(saveButton(), &BusyButton::triggered, this, [this] { _startSave(); });

    // Comes after the whole form is built, because _takeOver() writes into the inputs and searches
    // the filled category list.
    if (product) {
        _fillingBarcode = true;
        _barcodeController->setText(product->value(QStringLiteral("barcode")).toString());
        _fillingBarcode = false;
        _takeOver(*product);
    }
    _showMode();
    _showPicture();
}

QCoro::Task<std::optional<bool>> AddProductDialog::ask(QWidget* parent, QString shopId,
                                                       QList<QVariantMap> categories,
                                                       std::optional<QVariantMap> product)
{
    co_return co_await ModalDialog::ask(new AddProductDialog(parent, shopId, categories, product));
}

void AddProductDialog::showEvent(QShowEvent* event)
{
    EditorDialog::showEvent(event);
    // A dialog can be shown more than once, for instance after being hidden. The permission is
    // loaded and the focus placed only the first time, so a later show does not disturb what was
    // typed.
    if (_started)
        return;
    _started = true;
    _barcodeController->setFocus();
    runDetached(_loadPermission(), "PRODUCT PERMISSION ERROR:");
}

void AddProductDialog::_showMode()
{
    // Looks at _productId and not at product, so a form opened for a new product also changes to
    // update mode once a barcode matches a stored row.
    const bool editing = _productId.has_value();
    setTitle(tr_(editing ? QStringLiteral("update_product") : QStringLiteral("new_product")));
    setButtonText(saveButton(), tr_(editing ? QStringLiteral("update") : QStringLiteral("save")));
    if (editing)
        setFieldHint(_barcodeController, std::nullopt);
    else
        setFieldHint(_barcodeController, tr_(QStringLiteral("barcode_autofill_hint")));
}

void AddProductDialog::_showPicture()
{
    // An empty path counts as no picture, just like a missing one.
    const bool hasPicture = _imagePath && !_imagePath->isEmpty();
    _picture->setImagePath(hasPicture ? _imagePath : std::nullopt);
    _picture->setVisible(hasPicture);
    _removePicture->setVisible(hasPicture);
    // The badge overlaps the picture inside the same parent, so it must be on top of the stack to
    // be seen and clicked.
    _removePicture->raise();
    _addPhoto->setVisible(!hasPicture);
}

// Fills the form from a stored row and, by setting _productId, turns the next save into an update
// of that row. The barcode field is left alone: on both ways here it already holds the code. Other
// inputs are overwritten, including anything typed before the match.
void AddProductDialog::_takeOver(const QVariantMap& row)
{
    _productId = row.value(QStringLiteral("id")).toLongLong();
    _nameController->setText(row.value(QStringLiteral("name")).toString());
    _buyingPriceController->setText(Numbers::plain(row.value(QStringLiteral("buying_price")).toDouble()));
    _priceController->setText(Numbers::plain(row.value(QStringLiteral("price")).toDouble()));
    const qint64 stock = row.value(QStringLiteral("stock")).toLongLong();
    _stockController->setText(QString::number(stock));
    // Kept apart from the input, because _save() needs the loaded figure both as the fallback for
    // users without the stock right and as the base passed to updateProduct().
    _originalStock = stock;
    _categoryId = optionalId(row.value(QStringLiteral("category_id")));
    // A category that is not in the list shows as "no category" but is not lost. With id 7
    // missing, findData() gives -1 and index 0 is selected, while _categoryId remains 7 and is
    // saved again unless the user picks another entry.
    const int choice = _categoryId ? _category->findData(QVariant::fromValue(*_categoryId)) : 0;
    _category->setCurrentIndex(choice < 0 ? 0 : choice);
    const QVariant picture = row.value(QStringLiteral("image_path"));
    _imagePath = picture.isNull() ? std::nullopt : std::optional<QString>(picture.toString());
    _showPicture();
}

QCoro::Task<> AddProductDialog::_loadPermission()
{
    QPointer self(this);
    const QString role = SessionService::currentRole;
    const QString key = QStringLiteral("add_stock");
    const bool allowed = co_await DatabaseHelper::instance().hasPermission(shopId, role, key);
    if (!self)
        co_return;
    _canEditStock = allowed;
    _stockController->setEnabled(allowed);
    if (allowed)
        setFieldHint(_stockController, std::nullopt);
    else
        setFieldHint(_stockController, tr_(QStringLiteral("perm_add_stock")) + QStringLiteral(": ") +
                                           tr_(QStringLiteral("perm_denied")));
    // A new product still needs a number in the disabled field, or _save() would reject the empty
    // text and the user could not correct it. If a barcode match has already filled the form, its
    // stock stays visible.
    if (!allowed && !product && !_productId)
        _stockController->setText(QStringLiteral("0"));
}

QCoro::Task<> AddProductDialog::_onBarcodeChanged(QString text)
{
    QPointer self(this);
    // A product given by the opener stays the one being edited, so changing its barcode must not
    // load another row over it.
    if (product)
        co_return;
    const QString barcode = text.trimmed();
    if (barcode.isEmpty())
        co_return;
    const std::optional<QVariantMap> found =
        co_await DatabaseHelper::instance().getProductByBarcode(shopId, barcode);
    // A barcode with no stored row is the normal case for a new product; the inputs then stay as
    // they are.
    if (!self || !found)
        co_return;
    _takeOver(*found);
    _showMode();
}

QCoro::Task<> AddProductDialog::_scanBarcode()
{
    QPointer self(this);
    const std::optional<QString> code = co_await BarcodeScannerDialog::scan(this);
    if (!self || !code)
        co_return;
    const QString text = code->trimmed();
    if (text.isEmpty())
        co_return;
    // The handler is muted and the lookup called directly, so one scan makes one lookup. This also
    // covers a scan of the code already in the field, for which setText() would emit no
    // textChanged at all.
    _fillingBarcode = true;
    _barcodeController->setText(text);
    _fillingBarcode = false;
    co_await _onBarcodeChanged(text);
}

QCoro::Task<> AddProductDialog::_pickImage()
{
    QPointer self(this);
    try {
        const QString title = QStringLiteral("Select Product Image");
        const QString label = tr_(QStringLiteral("image"));
        const QStringList extensions = FileSelectorService::pictureExtensions();
        const std::optional<QString> chosen =
            co_await FileSelectorService::openFile(title, label, extensions);
        // Cancelling the file choice keeps the current picture.
        if (!self || !chosen)
            co_return;
        const QString folder = AppPaths::pictureFolder();
        if (!QDir().mkpath(folder))
            throw std::runtime_error(QStringLiteral("cannot create %1").arg(folder).toStdString());
        const std::optional<QString> stored = co_await _saveCompactImage(*chosen, folder);
        if (!self)
            co_return;
        // An empty result means the compressor could not use the file, which gets its own message.
        // Failures to read or write files arrive as exceptions and are handled below.
        if (!stored) {
            notice()->showMessage(
                QStringLiteral("This picture could not be read. Please choose another one."),
                FeedbackKind::Error);
            co_return;
        }
        notice()->clear();
        _imagePath = stored;
        _showPicture();
    } catch (const std::exception& failure) {
        if (self)
            notice()->showMessage(tr_(QStringLiteral("image_pick_error")) + QStringLiteral(": ") +
                                      errorText(failure),
                                  FeedbackKind::Error);
    }
}

// Uses only its parameters, which the coroutine holds by value, and no members of the dialog. It
// can therefore finish even if the dialog is destroyed during the compression; the caller checks
// for that afterwards.
QCoro::Task<std::optional<QString>> AddProductDialog::_saveCompactImage(QString sourcePath, QString folder)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error(source.errorString().toStdString());
    QByteArray bytes = source.readAll();
    source.close();
    const std::optional<QByteArray> jpeg = co_await ImageCompressor::compress(std::move(bytes));
    if (!jpeg)
        co_return std::nullopt;
    const QString name = QStringLiteral("prod_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch());
    const QString path = QDir(folder).filePath(name);
    // QSaveFile writes to a temporary file and puts it in place on commit(). A short write or a
    // full disk thus ends in the exception and never leaves half a picture under the final name.
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(*jpeg) != jpeg->size() || !target.commit())
        throw std::runtime_error(target.errorString().toStdString());
    co_return path;
}

void AddProductDialog::_startSave()
{
    runDetached(_save(), "PRODUCT SAVE ERROR:");
}

QCoro::Task<> AddProductDialog::_save()
{
    QPointer self(this);
    // A second press during a save ends here. The flag is raised further down, but still before
    // the first await, so no other press can slip in between.
    if (_saving)
        co_return;
    clearFieldErrors();
    notice()->clear();
    const QString name = _nameController->text().trimmed();
    const std::optional<double> price = readPrice(_priceController->text());
    const QString buyingText = _buyingPriceController->text().trimmed();
    // The buying price may be left blank and then counts as 0. Text that is present but not a
    // valid amount still fails, so a typing error is not stored as 0.
    const std::optional<double> buyingPrice =
        buyingText.isEmpty() ? std::optional<double>(0.0) : readPrice(buyingText);
    std::optional<qint64> stock = Numbers::parseInt(_stockController->text());
    // Collects the results instead of returning at the first failure, so every wrong field is
    // marked in one go.
    bool valid = true;
    if (name.isEmpty()) {
        setFieldError(_nameController, tr_(QStringLiteral("enter_name")));
        valid = false;
    }
    if (!buyingPrice) {
        setFieldError(_buyingPriceController, tr_(QStringLiteral("enter_valid_price")));
        valid = false;
    }
    if (!price) {
        setFieldError(_priceController, tr_(QStringLiteral("enter_valid_price")));
        valid = false;
    }
    if (!stock) {
        setFieldError(_stockController, tr_(QStringLiteral("enter_valid_quantity")));
        valid = false;
    }
    if (!valid)
        co_return;
    const QString barcodeText = _barcodeController->text().trimmed();
    const std::optional<QString> barcode =
        barcodeText.isEmpty() ? std::nullopt : std::optional<QString>(barcodeText);
    // Without the right the stock stays what it was.
    if (!_canEditStock)
        stock = _productId ? _originalStock.value_or(0) : 0;

    _saving = true;
    saveButton()->setBusy(true);
    // The store works from local copies, so choosing another category or picture while the write
    // is pending cannot alter what this save stores.
    const std::optional<qint64> categoryId = _categoryId;
    const std::optional<QString> imagePath = _imagePath;
    try {
        auto& store = DatabaseHelper::instance();
        if (!_productId) {
            co_await store.insertProduct(shopId, name, barcode, categoryId, *buyingPrice, *price, *stock,
                                         imagePath);
        } else {
            const qint64 id = *_productId;
            const std::optional<qint64> originalStock = _originalStock;
            co_await store.updateProduct(id, name, barcode, categoryId, *buyingPrice, *price, imagePath,
                                         *stock, originalStock);
        }
    } catch (const std::exception& failure) {
        // With the dialog gone there is nowhere to show the failure and no button to free.
        if (!self)
            co_return;
        _saving = false;
        saveButton()->setBusy(false);
        notice()->showMessage(errorText(failure), FeedbackKind::Error);
        co_return;
    }
    // Requested even if the dialog has been destroyed meanwhile, because the row is stored by now.
    // Only accept() needs the dialog to exist.
    SyncService::instance().syncSoon();
    if (self)
        accept();
}

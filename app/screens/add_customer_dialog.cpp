/*
 * Builds a small modal form, checks it and stores one customer row through DatabaseHelper. The
 * static ask creates the dialog and awaits ModalDialog::ask. Inside, the save button and Enter in
 * the address field both lead to _startSave, which runs _save unless a save is under way. The busy
 * state of the save button is the one record of a running write, and writing() reports it. _result
 * is filled just before accept, so an accepted dialog has its answer ready.
 */
#include "screens/add_customer_dialog.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "widgets/busy_button.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The order of the calls is the order on screen. labelKey is a translation key, while objectName
// is the fixed name by which the input can be found.
QLineEdit* field(QWidget* parent, QVBoxLayout* layout, const QString& labelKey, const char* objectName)
{
    auto* label = new QLabel(tr_(labelKey), parent);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setMinimumHeight(40);
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit);
    return edit;
}

// The line starts hidden and takes no room until showCheck shows it. It has to be made right after
// its input, since the layout stacks widgets in the order they are added.
QLabel* errorLine(QWidget* parent, QVBoxLayout* layout, const char* objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
    label->hide();
    layout->addWidget(label);
    return label;
}

// The message under a field: shown when the check failed, hidden when it passed.
void showCheck(QLabel* line, bool failed, const QString& messageKey)
{
    line->setText(failed ? tr_(messageKey) : QString());
    line->setVisible(failed);
}

} // namespace

QCoro::Task<std::optional<QVariantMap>> AddCustomerDialog::ask(QWidget* parent, QString shopId)
{
    co_return co_await ModalDialog::ask(new AddCustomerDialog(parent, std::move(shopId)));
}

// Inside this constructor shopId means the parameter, which has already been moved from, and not
// the member. Code added to the body that needs the shop must write this->shopId.
AddCustomerDialog::AddCustomerDialog(QWidget* parent, QString shopId)
    : ModalDialog(parent), shopId(std::move(shopId))
{
    setObjectName(QStringLiteral("addCustomerDialog"));
    setTitle(tr_(QStringLiteral("add_new_customer")));
    setBoxWidth(420);
    QVBoxLayout* layout = boxLayout();
    _nameController = field(box(), layout, QStringLiteral("name"), "nameField");
    _nameError = errorLine(box(), layout, "nameError");
    _mobileController = field(box(), layout, QStringLiteral("mobile_number"), "mobileField");
    // Any text is accepted; the hint only picks the on-screen keyboard.
    _mobileController->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _mobileError = errorLine(box(), layout, "mobileError");
    _addressController = field(box(), layout, QStringLiteral("address_optional"), "addressField");

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    auto* cancel = new QPushButton(tr_(QStringLiteral("cancel")), box());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in an input would
    // then press one of them. Here Enter is meant to walk through the fields.
    cancel->setAutoDefault(false);
    cancel->setMinimumHeight(36);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _saveButton = new BusyButton(tr_(QStringLiteral("save")), box());
    _saveButton->setObjectName(QStringLiteral("saveButton"));
    _saveButton->setAutoDefault(false);
    _saveButton->setMinimumHeight(36);
    _saveButton->setProperty("role", QStringLiteral("primary"));
    actions->addWidget(cancel);
    actions->addWidget(_saveButton);
    layout->addLayout(actions);
    connect(_saveButton, &BusyButton::triggered, this, &AddCustomerDialog::_startSave);

    // Enter goes from name to mobile to address, and there it saves. qOverload<>() picks the
    // setFocus without arguments over the one that takes a focus reason.
    connect(_nameController, &QLineEdit::returnPressed, _mobileController, qOverload<>(&QWidget::setFocus));
    connect(_mobileController, &QLineEdit::returnPressed, _addressController,
            qOverload<>(&QWidget::setFocus));
    connect(_addressController, &QLineEdit::returnPressed, this, &AddCustomerDialog::_startSave);
    setFocusProxy(_nameController);
}

bool AddCustomerDialog::_validate()
{
    const bool nameMissing = _nameController->text().isEmpty();
    const bool mobileMissing = _mobileController->text().isEmpty();
    // Both lines are refreshed before the result is formed, so two empty fields show two messages
    // at once, and a message from an earlier try goes away when its field is filled.
    showCheck(_nameError, nameMissing, QStringLiteral("enter_name"));
    showCheck(_mobileError, mobileMissing, QStringLiteral("enter_mobile"));
    return !nameMissing && !mobileMissing;
}

bool AddCustomerDialog::writing() const
{
    return _saveButton->isBusy();
}

void AddCustomerDialog::_startSave()
{
    // One save at a time, so a second press cannot store the customer twice.
    if (_saveButton->isBusy())
        return;
    // The returned task is dropped and the coroutine runs on by itself. Nobody awaits it, so _save
    // has to catch a failing write on its own.
    _save();
}

QCoro::Task<> AddCustomerDialog::_save()
{
    if (!_validate())
        co_return;
    // The inputs are copied into the coroutine before it waits, so the stored row and the returned
    // map agree even if the fields change meanwhile.
    const QString name = _nameController->text().trimmed();
    const QString mobile = _mobileController->text().trimmed();
    const QString trimmedAddress = _addressController->text().trimmed();
    // Named before the await: g++ 12 destroys a temporary made by ?: inside co_await twice.
    const std::optional<QString> address =
        trimmedAddress.isEmpty() ? std::nullopt : std::optional<QString>(trimmedAddress);
    // The dialog can be destroyed while the write is running. After the await no member may be
    // touched until self has been tested.
    QPointer self(this);
    _saveButton->setBusy(true);
    qint64 id = 0;
    try {
        id = co_await DatabaseHelper::instance().insertCustomer(shopId, name, mobile, address);
    } catch (const std::exception& e) {
        // The dialog stays open as it was; the cashier may try again or cancel.
        qDebug().noquote() << "ADD CUSTOMER ERROR:" << e.what();
        if (self)
            self->_saveButton->setBusy(false);
        co_return;
    }
    // The customer is already stored at this point. If the dialog has gone, only the closing and
    // the answer fall away.
    if (!self)
        co_return;
    _saveButton->setBusy(false);
    _result = QVariantMap{
        {QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("mobile"), mobile}};
    accept();
}

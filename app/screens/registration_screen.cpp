#include "screens/registration_screen.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/sync_service.h"
#include "services/user_text.h"
#include "widgets/busy_button.h"
#include "widgets/feedback.h"
#include "widgets/form_card.h"

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

RegistrationScreen::RegistrationScreen(QWidget* parent) : Page(parent)
{
    setObjectName(QStringLiteral("registrationScreen"));

    const FormCard form = addFormCard(this);
    QFrame* card = form.frame;
    _subtitle = form.subtitle;

    // The label, field and error parameters are references to pointers, so each call fills three
    // members. All four calls must come before rebuild() at the end of the constructor, which
    // dereferences them.
    auto addField = [&](const QString& name, QLabel*& label, QLineEdit*& field, QLabel*& error) {
        const FormField added = addFormField(form, name);
        label = added.label;
        field = added.field;
        error = added.error;
    };
    addField(QStringLiteral("shopId"), _shopIdLabel, _shopIdField, _shopIdError);
    addField(QStringLiteral("username"), _usernameLabel, _usernameField, _usernameError);
    addField(QStringLiteral("mobile"), _mobileLabel, _mobileField, _mobileError);
    addField(QStringLiteral("password"), _passwordLabel, _passwordField, _passwordError);
    // These hints only steer an on-screen keyboard. No validator is set, so other characters can
    // still be typed, and _validate() checks this field only for blanks.
    _shopIdField->setInputMethodHints(Qt::ImhPreferNumbers);
    _mobileField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _passwordField->setEchoMode(QLineEdit::Password);
    form.rows->addSpacing(12);

    _signUpButton = new BusyButton(QString(), card);
    _signUpButton->setObjectName(QStringLiteral("signUpButton"));
    _signUpButton->setProperty("role", "primary");
    _signUpButton->setMinimumHeight(40);
    _loginButton = new QPushButton(card);
    _loginButton->setObjectName(QStringLiteral("backToLoginButton"));
    _loginButton->setFlat(true);
    form.rows->addWidget(_signUpButton);
    form.rows->addWidget(_loginButton);

    connect(_shopIdField, &QLineEdit::returnPressed, _usernameField, [this] { _usernameField->setFocus(); });
    connect(_usernameField, &QLineEdit::returnPressed, _mobileField, [this] { _mobileField->setFocus(); });
    connect(_mobileField, &QLineEdit::returnPressed, _passwordField, [this] { _passwordField->setFocus(); });
    // QCoro starts the coroutine at once and lets it run on after the returned task is dropped, so
    // nothing has to hold it.
    connect(_passwordField, &QLineEdit::returnPressed, this, [this] { _handleSignUp(); });
    connect(_signUpButton, &BusyButton::triggered, this, [this] { _handleSignUp(); });
    connect(_loginButton, &QPushButton::clicked, this, &RegistrationScreen::_close);

    // Gives the labels and the still textless buttons their words, so it has to follow their
    // creation.
    rebuild();
    // After the navigator has put the page on top, which focuses the page itself.
    QTimer::singleShot(0, this, [this] { _shopIdField->setFocus(); });
}

void RegistrationScreen::rebuild()
{
    _subtitle->setText(tr_(QStringLiteral("register_shop_title")));
    _shopIdLabel->setText(tr_(QStringLiteral("shop_id_hint")));
    _usernameLabel->setText(tr_(QStringLiteral("username")));
    _mobileLabel->setText(tr_(QStringLiteral("mobile_number")));
    _passwordLabel->setText(tr_(QStringLiteral("password")));
    _signUpButton->setText(tr_(QStringLiteral("sign_up")));
    // Kept while the spinner replaces the text.
    _signUpButton->setAccessibleName(_signUpButton->text());
    _loginButton->setText(tr_(QStringLiteral("already_have_account")));
    for (QLabel* error : {_shopIdError, _usernameError, _mobileError, _passwordError})
        retranslateFieldError(error);
}

// Sets all four errors before reading any result, so the user sees every problem in one go. An
// empty key means no error, and the result relies on the error label being hidden then. isHidden()
// reads the label's own state, whether or not the page itself is on screen.
bool RegistrationScreen::_validate()
{
    // Identifiers are used trimmed, so blanks alone are as good as nothing; the password is used
    // exactly as typed, blanks included.
    setFieldError(_shopIdError,
                  _shopIdField->text().trimmed().isEmpty() ? QStringLiteral("enter_shop_id") : QString());
    setFieldError(_usernameError,
                  _usernameField->text().trimmed().isEmpty() ? QStringLiteral("enter_username") : QString());
    setFieldError(_mobileError,
                  _mobileField->text().trimmed().isEmpty() ? QStringLiteral("enter_mobile") : QString());
    // Five characters are refused and six pass, even six blanks.
    setFieldError(_passwordError,
                  _passwordField->text().size() < 6 ? QStringLiteral("min_characters") : QString());
    return _shopIdError->isHidden() && _usernameError->isHidden() && _mobileError->isHidden() &&
           _passwordError->isHidden();
}

QCoro::Task<> RegistrationScreen::_handleSignUp()
{
    if (_busy)
        co_return;
    if (!_validate())
        co_return;
    QPointer self(this);
    _busy = true;
    _signUpButton->setBusy(true);
    try {
        const QString shopId = _shopIdField->text().trimmed();
        const QString username = _usernameField->text().trimmed();
        const QString mobile = _mobileField->text().trimmed();
        const QString password = _passwordField->text();

        const bool onThisDevice = co_await DatabaseHelper::instance().shopExists(shopId);
        if (!self)
            co_return;
        if (onThisDevice) {
            _showError(tr_(QStringLiteral("shop_id_already_registered")));
        } else {
            const RegisterOutcome online =
                co_await SyncService::instance().registerShopOnline(shopId, username, mobile, password);
            if (!self)
                co_return;
            if (online.errorMessage) {
                _showError(*online.errorMessage);
            } else {
                const std::optional<QString> refusal =
                    co_await DatabaseHelper::instance().registerShop(shopId, username, mobile, password);
                if (!self)
                    co_return;
                if (!refusal) {
                    showSnackBar(this, tr_(QStringLiteral("registration_success")), FeedbackKind::Normal);
                    _close();
                    co_return;
                }
                _showError(*refusal);
            }
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("REGISTER SCREEN ERROR: ") + QString::fromUtf8(e.what());
        if (self)
            _showError(accountFailureText(e));
    }
    if (!self)
        co_return;
    _busy = false;
    _signUpButton->setBusy(false);
}

void RegistrationScreen::_showError(const QString& text)
{
    showSnackBar(this, text, FeedbackKind::Error);
}

void RegistrationScreen::_close()
{
    // The cast gives null when the page has no parent or one that is not a Navigator, and closing
    // then does nothing.
    if (auto* navigator = qobject_cast<Navigator*>(parentWidget()))
        navigator->pop();
}

/*
 * Builds the sign-in form and takes a user from typed credentials to the sales page. A press or
 * Enter leads through the busy check and the field validation to the sign-in itself, which asks
 * the server, then the local database, then fills the static session fields, starts the sync
 * session, stores the remember choice and replaces this page. The page can be destroyed during any
 * of the awaits, so a guarded pointer is tested before widgets are used again. Field messages are
 * held as translation keys, so a language change can render them anew.
 */
#include "screens/login_screen.h"

#include "screens/registration_screen.h"
#include "screens/sales_page_factory.h"
#include "screens/update_prompt.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/preferences.h"
#include "services/session_service.h"
#include "services/sync_service.h"
#include "services/update_service.h"
#include "services/user_text.h"
#include "widgets/busy_button.h"
#include "widgets/feedback.h"
#include "widgets/form_card.h"

#include <QCheckBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The flag and the shop ID are stored apart: the flag sets the checkbox, and the ID is filled in
// only when the flag is on.
const QString rememberFlagKey = QStringLiteral("remember_shop_id");
const QString rememberedShopIdKey = QStringLiteral("remembered_shop_id");

} // namespace

// Creates the widgets without texts and lets rebuild() fill them in, so the wording is set in one
// place for the first display and for later language changes.
LoginScreen::LoginScreen(QWidget* parent) : Page(parent)
{
    setObjectName(QStringLiteral("loginScreen"));

    const FormCard form = addFormCard(this);
    QFrame* card = form.frame;
    _subtitle = form.subtitle;

    _shopIdLabel = new QLabel(card);
    _shopIdField = new QLineEdit(card);
    _shopIdField->setObjectName(QStringLiteral("shopIdField"));
    _shopIdField->setInputMethodHints(Qt::ImhPreferNumbers);
    _shopIdLabel->setBuddy(_shopIdField);
    _rememberBox = new QCheckBox(card);
    _rememberBox->setObjectName(QStringLiteral("rememberBox"));
    _shopIdError = fieldErrorLabel(QStringLiteral("shopIdError"), card);
    auto* shopRow = new QHBoxLayout;
    shopRow->addWidget(_shopIdField, 1);
    shopRow->addWidget(_rememberBox);
    form.rows->addWidget(_shopIdLabel);
    form.rows->addLayout(shopRow);
    form.rows->addWidget(_shopIdError);

    const FormField username = addFormField(form, QStringLiteral("username"));
    _usernameLabel = username.label;
    _usernameField = username.field;
    _usernameError = username.error;
    const FormField password = addFormField(form, QStringLiteral("password"));
    _passwordLabel = password.label;
    _passwordField = password.field;
    _passwordError = password.error;
    _passwordField->setEchoMode(QLineEdit::Password);
    form.rows->addSpacing(12);

    _loginButton = new BusyButton(QString(), card);
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    _loginButton->setProperty("role", "primary");
    _loginButton->setMinimumHeight(40);
    _registerButton = new QPushButton(card);
    _registerButton->setObjectName(QStringLiteral("registerButton"));
    _registerButton->setFlat(true);
    form.rows->addWidget(_loginButton);
    form.rows->addWidget(_registerButton);

    setTabOrder(_shopIdField, _rememberBox);
    setTabOrder(_rememberBox, _usernameField);
    setTabOrder(_usernameField, _passwordField);
    setTabOrder(_passwordField, _loginButton);
    setTabOrder(_loginButton, _registerButton);

    // Enter walks down the form: shop ID to username, username to password, and only from the
    // password does it sign in.
    connect(_shopIdField, &QLineEdit::returnPressed, _usernameField, [this] { _usernameField->setFocus(); });
    connect(_usernameField, &QLineEdit::returnPressed, _passwordField,
            [this] { _passwordField->setFocus(); });
    connect(_passwordField, &QLineEdit::returnPressed, this, [this] { _handleLogin(); });
    connect(_loginButton, &BusyButton::triggered, this, [this] { _handleLogin(); });
    connect(_registerButton, &QPushButton::clicked, this, &LoginScreen::_goToRegistration);

    // Comes after all widgets are created, since it writes to every one of them.
    rebuild();
    _usernameField->setFocus();
    _loadRememberedShopId();
}

void LoginScreen::rebuild()
{
    _subtitle->setText(tr_(QStringLiteral("login_subtitle")));
    _shopIdLabel->setText(tr_(QStringLiteral("shop_id")));
    _rememberBox->setText(tr_(QStringLiteral("remember")));
    _usernameLabel->setText(tr_(QStringLiteral("username")));
    _passwordLabel->setText(tr_(QStringLiteral("password")));
    _loginButton->setText(tr_(QStringLiteral("login")));
    // Kept while the spinner replaces the text.
    _loginButton->setAccessibleName(_loginButton->text());
    _registerButton->setText(tr_(QStringLiteral("new_shop_register")));
    // A message already on display is translated as well, so it does not stay in the former
    // language under new labels.
    for (QLabel* error : {_shopIdError, _usernameError, _passwordError})
        retranslateFieldError(error);
}

void LoginScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    // A page is shown again when the user comes back to it, for instance from registration; the
    // flag keeps the steps below to the first time.
    if (_started)
        return;
    _started = true;
    // The once-per-run update check, not awaited, once the first frame is up.
    UpdateService::setPrompt(&UpdatePrompt::present);
    // Tied to this page as context, so the call is dropped if the page is destroyed before the
    // event loop gets to it.
    QTimer::singleShot(0, this, [this] { UpdateService::checkOnLaunch(this); });
}

// Contains no await, so it runs to its end inside the constructor's call and the fields are filled
// before the page is shown.
QCoro::Task<> LoginScreen::_loadRememberedShopId()
{
    QSettings& store = Preferences::store();
    const bool remember = store.value(rememberFlagKey, false).toBool();
    const QString shopId = store.value(rememberedShopIdKey).toString();
    _rememberBox->setChecked(remember);
    // With the flag off, or no ID stored, the field stays empty.
    if (remember && !shopId.isEmpty())
        _shopIdField->setText(shopId);
    // After the next frame, so the focus lands once the screen is on display.
    QTimer::singleShot(0, this, [this] { _usernameField->setFocus(); });
    co_return;
}

// Sets or clears all three messages before deciding, so one attempt shows every empty field and
// removes messages that no longer apply.
bool LoginScreen::_validate()
{
    // Identifiers are used trimmed, so blanks alone are as good as nothing; the password is used
    // exactly as typed.
    setFieldError(_shopIdError,
                  _shopIdField->text().trimmed().isEmpty() ? QStringLiteral("enter_shop_id") : QString());
    setFieldError(_usernameError,
                  _usernameField->text().trimmed().isEmpty() ? QStringLiteral("enter_username") : QString());
    setFieldError(_passwordError,
                  _passwordField->text().isEmpty() ? QStringLiteral("enter_password") : QString());
    // isHidden() looks at the label's own flag, whereas isVisible() would also be false whenever
    // the page itself is not on display. The result relies on a label being hidden when its
    // message is empty.
    return _shopIdError->isHidden() && _usernameError->isHidden() && _passwordError->isHidden();
}

QCoro::Task<> LoginScreen::_handleLogin()
{
    // Enter in the password field calls this directly and not through the button, so the button's
    // busy state alone would not stop a second attempt.
    if (_busy)
        co_return;
    if (!_validate())
        co_return;
    QPointer self(this);
    _busy = true;
    _loginButton->setBusy(true);
    // The signal handlers do not await this task, so a failure has to be caught and shown here.
    // Catching it also lets the lines below release the form for another try.
    try {
        co_await _doLogin();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("LOGIN SCREEN ERROR: ") + QString::fromUtf8(e.what());
        if (self)
            _showError(accountFailureText(e));
    }
    // After a successful sign-in the page has been replaced and may be gone, so there may be no
    // button left to reset.
    if (!self)
        co_return;
    _busy = false;
    _loginButton->setBusy(false);
}

// Early returns mean the attempt ended with a message or the page is gone; exceptions pass to
// _handleLogin(), which clears the busy state in either case.
QCoro::Task<> LoginScreen::_doLogin()
{
    QPointer self(this);
    // Copied before the first await, so every step works with the same credentials even if the
    // fields are edited meanwhile.
    const QString shopId = _shopIdField->text().trimmed();
    const QString username = _usernameField->text().trimmed();
    const QString password = _passwordField->text();

    const OnlineLoginResult online = co_await SyncService::instance().onlineLogin(shopId, username, password);
    if (!self)
        co_return;
    if (online.status == OnlineLoginStatus::rejected) {
        // The server's refusal is final: the local table is not asked.
        _showError(online.message.value_or(tr_(QStringLiteral("server_user_mismatch"))));
        co_return;
    }

    // Asked for every outcome except a refusal, also after the server has verified the user: the
    // session's name and role are taken from this row.
    const std::optional<QVariantMap> user =
        co_await DatabaseHelper::instance().login(shopId, username, password);
    if (!self)
        co_return;
    if (!user) {
        _showError(tr_(QStringLiteral("login_failed")));
        co_return;
    }

    // The name comes from the stored row, not from the field, and the same value goes to the
    // session, the sync and the sales page.
    const QString signedInName = user->value(QStringLiteral("username")).toString();
    SessionService::currentShopId = shopId;
    SessionService::currentUsername = signedInName;
    SessionService::currentRole = user->value(QStringLiteral("role")).toString();
    // Read before the next await, because the checkbox may not exist afterwards.
    const bool remember = _rememberBox->isChecked();

    // The last argument tells the sync whether the server itself confirmed these credentials; it
    // is false when only the local table did.
    co_await SyncService::instance().beginSession(shopId, signedInName, password,
                                                  online.status == OnlineLoginStatus::verified);

    QSettings& store = Preferences::store();
    store.setValue(rememberFlagKey, remember);
    // Switching the option off also deletes the stored ID, so it is not merely left unused.
    if (remember)
        store.setValue(rememberedShopIdKey, shopId);
    else
        store.remove(rememberedShopIdKey);
    Preferences::flush();

    // The choice above is saved even when the page has gone; only the navigation needs it.
    if (!self)
        co_return;
    if (Navigator* navigator = _navigator())
        navigator->pushReplacement(createSalesPage(shopId, signedInName));
}

void LoginScreen::_showError(const QString& text)
{
    showSnackBar(this, text, FeedbackKind::Error);
}

// Pushed on top, not replaced, so this page stays beneath with what was typed.
void LoginScreen::_goToRegistration()
{
    if (Navigator* navigator = _navigator())
        navigator->push(new RegistrationScreen);
}

// Prefers the navigator that directly holds this page and falls back to the application's one,
// which may be null; callers check the result.
Navigator* LoginScreen::_navigator() const
{
    if (auto* own = qobject_cast<Navigator*>(parentWidget()))
        return own;
    return navigatorKey();
}

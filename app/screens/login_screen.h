#pragma once

#include "widgets/navigator.h"

#include <QCoro/QCoroTask>

class BusyButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The first screen and the one both logouts return to: sign-in to a shop, the server asked first
// and the local user table second.
class LoginScreen : public Page
{
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);

    void rebuild() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The sign-in action of the button and of Enter in the password field.
    QCoro::Task<> _handleLogin();
    QCoro::Task<> _doLogin();
    void _showError(const QString& text);
    void _goToRegistration();
    QCoro::Task<> _loadRememberedShopId();
    // Shows each field's message under it; true when all three pass.
    bool _validate();
    Navigator* _navigator() const;

    QLabel* _subtitle;
    QLabel* _shopIdLabel;
    QLineEdit* _shopIdField;
    QLabel* _shopIdError;
    QCheckBox* _rememberBox;
    QLabel* _usernameLabel;
    QLineEdit* _usernameField;
    QLabel* _usernameError;
    QLabel* _passwordLabel;
    QLineEdit* _passwordField;
    QLabel* _passwordError;
    BusyButton* _loginButton;
    QPushButton* _registerButton;

    bool _busy = false;
    bool _started = false;

    friend class AccountScreensTestAccess;
};

#pragma once

#include "widgets/navigator.h"

#include <QCoro/QCoroTask>

class BusyButton;
class QLabel;
class QLineEdit;
class QPushButton;

// Signs a new shop up, on the server first and then in the local database, and goes back to the
// login screen; it does not sign the user in.
class RegistrationScreen : public Page
{
    Q_OBJECT
public:
    explicit RegistrationScreen(QWidget* parent = nullptr);

    void rebuild() override;

private:
    // The sign-up action of the button and of Enter in the password field.
    QCoro::Task<> _handleSignUp();
    void _showError(const QString& text);
    bool _validate();
    void _close();

    QLabel* _subtitle;
    QLabel* _shopIdLabel;
    QLineEdit* _shopIdField;
    QLabel* _shopIdError;
    QLabel* _usernameLabel;
    QLineEdit* _usernameField;
    QLabel* _usernameError;
    QLabel* _mobileLabel;
    QLineEdit* _mobileField;
    QLabel* _mobileError;
    QLabel* _passwordLabel;
    QLineEdit* _passwordField;
    QLabel* _passwordError;
    BusyButton* _signUpButton;
    QPushButton* _loginButton;

    bool _busy = false;

    friend class AccountScreensTestAccess;
};

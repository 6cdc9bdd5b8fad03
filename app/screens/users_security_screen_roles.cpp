#include "screens/users_security_screen_roles.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/user_text.h"
#include "widgets/feedback.h"
#include "widgets/state_stack.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

UsersSecurityRolesTab::UsersSecurityRolesTab(QString shopIdValue, QWidget* parent)
    : QWidget(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("securityTab"));
    auto* column = new QVBoxLayout(this);

    auto* chips = new QHBoxLayout;
    auto chip = [&](const char* objectName, const QString& text, const QString& role) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(objectName));
        button->setCheckable(true);
        button->setAutoDefault(false);
        // A tap, also on the chip already chosen, loads that role afresh.
        connect(button, &QPushButton::clicked, this, [this, role] { _selectRole(role); });
        chips->addWidget(button);
        return button;
    };
    _salesmanChip = chip("salesmanChip", QStringLiteral("Salesman"), QStringLiteral("salesman"));
    _managerChip = chip("managerChip", QStringLiteral("Manager"), QStringLiteral("manager"));
    chips->addStretch();
    column->addLayout(chips);

    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    _help = new QLabel(content);
    _help->setObjectName(QStringLiteral("securityHelp"));
    _help->setTextFormat(Qt::PlainText);
    _help->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Theme::css(Theme::muted)));
    rows->addWidget(_help);
    for (const QString& key : DatabaseHelper::permissionKeys()) {
        auto* toggle = new QCheckBox(content);
        toggle->setObjectName(QStringLiteral("perm_") + key);
        connect(toggle, &QCheckBox::toggled, this,
                [this, key](bool on) { runDetached(_togglePermission(key, on), "PERMISSION WRITE ERROR:"); });
        rows->addWidget(toggle);
        _switches.insert(key, toggle);
    }
    rows->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    _state = new StateStack(scroll, this);
    column->addWidget(_state, 1);
    // _permissions is still empty here, so the switches start off.
    _showSwitches();
    rebuild();
}

void UsersSecurityRolesTab::rebuild()
{
    for (auto it = _switches.cbegin(); it != _switches.cend(); ++it)
        setButtonText(it.value(), tr_(QStringLiteral("perm_") + it.key()));
    _help->setText(_selectedRole + tr_(QStringLiteral("security_help_suffix")));
}

void UsersSecurityRolesTab::startLoad()
{
    runDetached(_loadPermissions(), "PERMISSIONS LOAD ERROR:");
}

void UsersSecurityRolesTab::_selectRole(const QString& role)
{
    _selectedRole = role;
    startLoad();
}

void UsersSecurityRolesTab::_showSwitches()
{
    // Clicking a checkable button flips it, so a tap on the chosen chip would leave it unchecked;
    // setting both chips from _selectedRole restores the pair.
    _salesmanChip->setChecked(_selectedRole == QLatin1String("salesman"));
    _managerChip->setChecked(_selectedRole == QLatin1String("manager"));
    _help->setText(_selectedRole + tr_(QStringLiteral("security_help_suffix")));
    for (auto it = _switches.cbegin(); it != _switches.cend(); ++it) {
        // toggled is also emitted for changes made in code; without the blocker, showing a role
        // would write its rights back to the database.
        const QSignalBlocker quiet(it.value());
        it.value()->setChecked(_permissions.value(it.key(), false));
    }
}

QCoro::Task<> UsersSecurityRolesTab::_loadPermissions()
{
    QPointer self(this);
    _showSwitches();
    _state->setState(StateStack::State::Loading);
    // A copy, to be compared with the member after the wait.
    const QString role = _selectedRole;
    const QMap<QString, bool> stored = co_await DatabaseHelper::instance().getRolePermissions(shopId, role);
    if (!self)
        co_return;
    // A chip tapped meanwhile has started a load of its own.
    if (role != _selectedRole)
        co_return;
    // The map gets an entry for each known key: one with no stored value becomes false, and a
    // stored key that is not in the list is dropped.
    QMap<QString, bool> shown;
    for (const QString& key : DatabaseHelper::permissionKeys())
        shown.insert(key, stored.value(key, false));
    _permissions = shown;
    _showSwitches();
    _state->setState(StateStack::State::Content);
    ++_loads;
}

QCoro::Task<> UsersSecurityRolesTab::_togglePermission(QString key, bool value)
{
    QPointer self(this);
    _permissions.insert(key, value);
    // The role is fixed at the tap, so the write and the failure branch refer to it even if
    // another chip is chosen during the wait.
    const QString role = _selectedRole;
    std::optional<QString> failure;
    try {
        co_await DatabaseHelper::instance().setRolePermission(shopId, role, key, value);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self)
        co_return;
    ++_writes;
    if (!failure)
        co_return;
    // Nothing was stored: the switch goes back to what the store still holds.
    if (role == _selectedRole) {
        // If a right was being switched on, value is true and both map and switch return to false.
        // When another role is showing, its switches are left alone and just the message appears.
        _permissions.insert(key, !value);
        const QSignalBlocker quiet(_switches.value(key));
        _switches.value(key)->setChecked(!value);
    }
    showSnackBar(this, *failure, FeedbackKind::Error);
}

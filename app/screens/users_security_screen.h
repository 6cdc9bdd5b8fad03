#pragma once

#include "services/server_client.h"
#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class ListPage;
class QCheckBox;
class QTabWidget;
class QToolButton;
class UsersSecurityRolesTab;

// The user accounts of one shop ("Users") and the rights of its roles ("Security"). Every change of
// an account goes to the shop server first and only then to the local table, so nothing changes
// without a connection. The management hub shows it in its content area; it asks no rights itself.
class UsersSecurityScreen : public Page
{
    Q_OBJECT
public:
    explicit UsersSecurityScreen(QString shopId, QWidget* parent = nullptr);
    ~UsersSecurityScreen() override;

    const QString shopId;

    void rebuild() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum Column { FirstNameColumn, LastNameColumn, EmailColumn, RoleColumn, ActiveColumn };

    QCoro::Task<> _loadUsers();
    void _startLoad();
    QCoro::Task<> _showAddEditUserDialog(std::optional<QVariantMap> existing);
    QCoro::Task<> _toggleUserActive(QVariantMap user);
    QCoro::Task<> _deleteSelectedUser();
    QCoro::Task<> _resetPasswordForSelected();
    // True when the server accepted; otherwise its message shows in a red snack bar.
    QCoro::Task<bool> _serverFirst(QString action, JsonFields fields);
    // A local write that failed after the server accepted: server and counter now differ.
    void _reportLocalFailure(const std::exception& failure);

    bool _started = false;
    bool _showInactive = false;
    // Finished loads (tests wait on them).
    int _loads = 0;

    QTabWidget* _tabs = nullptr;
    ListPage* _list = nullptr;
    QCheckBox* _showInactiveSwitch = nullptr;
    UsersSecurityRolesTab* _security = nullptr;

    friend class UsersSecurityScreenTestAccess;
};

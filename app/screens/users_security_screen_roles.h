#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class StateStack;

// The "Security" tab of the users screen: which rights the salesman and manager
// roles hold in one shop, a switch per right, each change stored at once on
// this counter (the sync carries it on). Admins always hold every right and
// have no switches.
class UsersSecurityRolesTab : public QWidget
{
    Q_OBJECT
public:
    explicit UsersSecurityRolesTab(QString shopId, QWidget* parent = nullptr);

    const QString shopId;

    void rebuild();
    void startLoad();

private:
    QCoro::Task<> _loadPermissions();
    QCoro::Task<> _togglePermission(QString key, bool value);
    void _selectRole(const QString& role);
    void _showSwitches();

    QString _selectedRole = QStringLiteral("salesman");
    QMap<QString, bool> _permissions;
    // Finished loads (tests wait on them).
    int _loads = 0;
    // Writes that have ended, stored or not (tests wait on them).
    int _writes = 0;

    QPushButton* _salesmanChip = nullptr;
    QPushButton* _managerChip = nullptr;
    StateStack* _state = nullptr;
    QLabel* _help = nullptr;
    QHash<QString, QCheckBox*> _switches;

    friend class UsersSecurityScreenTestAccess;
};

#pragma once

#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The back-office hub: a top bar (back, menu in the narrow layout, title, logout), a menu of the
// back-office functions gated by the role's rights, and the chosen function's screen built in
// place in the content area. From 600 px the menu is a side panel; below it, a drawer.
class ManagementScreen : public Page
{
    Q_OBJECT
public:
    explicit ManagementScreen(QString shopId, QWidget* parent = nullptr);
    ~ManagementScreen() override;

    const QString shopId;

    void rebuild() override;

    static constexpr int wideFrom = 600;
    static constexpr int panelWidth = 230;
    static constexpr int topBarHeight = 48;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry
    {
        const char* key;
        const char* labelKey;
        int glyph;
        bool ManagementScreen::*shownWhen; // null: always
    };
    static const Entry _entries[12];

    QCoro::Task<> _loadPermissions();
    QWidget* _buildMenuList(bool isDrawer);
    QWidget* _menuItem(int glyph, const QString& key, const QString& label, bool isDrawer, QWidget* parent);
    void _buildContent();
    // A new screen for the menu key, or null when the key has none yet.
    QWidget* _createScreen(const QString& key);
    void _select(const QString& key, bool fromDrawer);
    void _logout();
    void _arrange();
    void _openDrawer();
    void _closeDrawer();
    void _retranslate();
    static void _discard(QPointer<QWidget>& menu);

    QString _selectedKey = QStringLiteral("dashboard");
    bool _canAddStock = false;
    bool _canManageExpenses = false;
    bool _canViewReporting = false;
    bool _canSellDue = false;
    bool _canManageUsers = false;
    bool _canEditShopInfo = false;
    bool _started = false;
    bool _wide = true;

    QToolButton* _backButton = nullptr;
    QToolButton* _menuButton = nullptr;
    QToolButton* _logoutButton = nullptr;
    QLabel* _title = nullptr;
    QWidget* _panel = nullptr;
    QVBoxLayout* _panelLayout = nullptr;
    QPointer<QWidget> _panelMenu;
    QPointer<QWidget> _drawerMenu;
    QWidget* _contentArea = nullptr;
    QVBoxLayout* _contentLayout = nullptr;
    QPointer<QWidget> _content;
    QString _contentKey;
    // The drawer: a dimmed cover over the hub holding the sliding menu.
    QWidget* _drawer = nullptr;
    QWidget* _drawerPanel = nullptr;
    QVBoxLayout* _drawerLayout = nullptr;

    friend class ManagementScreenTestAccess;
};

#pragma once

#include "widgets/list_page.h"
#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

// The shop's product categories, each with its tax percent: add, edit and delete. Deleting a
// category leaves its products without one. The management hub shows it in its content area; it
// asks no rights.
class CategoryManagementScreen : public Page
{
    Q_OBJECT
public:
    explicit CategoryManagementScreen(QString shopId, QWidget* parent = nullptr);
    ~CategoryManagementScreen() override;

    const QString shopId;

    void rebuild() override;

private:
    enum Column { IconColumn, NameColumn, TaxColumn, EditColumn };

    QCoro::Task<> _loadData();
    void _startLoad();
    QCoro::Task<> _showAddDialog(std::optional<QVariantMap> existing);
    QCoro::Task<> _deleteSelected();
    void _edit(std::optional<QVariantMap> existing);

    // Finished loads (tests wait on them).
    int _loads = 0;

    ListPage* _list = nullptr;
    ListPage::RecordButtons _buttons;

    friend class CategoryManagementScreenTestAccess;
};

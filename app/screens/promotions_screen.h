#pragma once

#include "widgets/list_page.h"
#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// The shop's promotions, one standing discount per product (a percentage or an amount): add,
// edit and, with "delete_promotion", delete. The management hub shows it in its content area.
class PromotionsScreen : public Page
{
    Q_OBJECT
public:
    explicit PromotionsScreen(QString shopId, QWidget* parent = nullptr);
    ~PromotionsScreen() override;

    const QString shopId;

    void rebuild() override;

    // "10% OFF", "৳50 OFF": the value rounded to a whole number, halves away from zero.
    static QString discountText(const QVariantMap& promotion);

private:
    QCoro::Task<> _load();
    void _startLoad();
    QCoro::Task<> _showAddDialog(std::optional<QVariantMap> existing);
    QCoro::Task<> _deleteSelected();
    void _edit(std::optional<QVariantMap> existing);

    bool _canDelete = false;
    // A delete is asking or writing; a second press meanwhile (a double click) is ignored.
    bool _deleting = false;
    // Finished loads (tests wait on them).
    int _loads = 0;

    ListPage* _list = nullptr;
    ListPage::RecordButtons _buttons;

    friend class PromotionsScreenTestAccess;
};

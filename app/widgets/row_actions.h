#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QStyledItemDelegate>
#include <QVariantMap>

#include <functional>

// One button drawn inside a table cell: an icon (icon-only when `label` is empty) or a filled
// pill with a label. `shown` decides per row whether it is there at all.
struct RowAction
{
    QString name;
    QIcon icon;
    QString label;
    QString tip;
    QColor fill; // a filled pill when valid; a bare icon otherwise
    std::function<bool(const QVariantMap&)> shown = {};
};

// Draws the actions of a row in one column of a row table and reports a click on one of them.
// The cell's accessible text names the actions, so a screen reader reads what a tap does.
class RowActionDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit RowActionDelegate(QList<RowAction> actions, QObject* parent = nullptr);

    void setActions(QList<RowAction> actions) { _actions = std::move(actions); }
    const QList<RowAction>& actions() const { return _actions; }
    // The actions shown for the row, left to right.
    QList<RowAction> shownFor(const QVariantMap& row) const;
    // Where each shown action sits inside the cell.
    QList<QRect> actionRects(const QRect& cell, const QVariantMap& row) const;
    // The name of the action under `point` in that cell, or empty.
    QString actionAt(const QRect& cell, const QVariantMap& row, const QPoint& point) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void triggered(const QString& name, const QVariantMap& row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QList<RowAction> _actions;
    QString _pressed;
};

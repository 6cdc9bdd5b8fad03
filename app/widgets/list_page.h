#pragma once

#include "widgets/pos_icons.h"
#include "widgets/row_table_model.h"
#include "widgets/state_stack.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;
class ToolStrip;

// The body of a back-office list: a toolbar of icon-over-label buttons, a search field with the
// count of shown rows, and a table of row maps with its loading and empty faces.
// At most one row is selected: a tap selects it, a tap on the selected row clears it, the buttons
// that act on a selection are dimmed and inert without one, and every reload clears it. The
// selection follows the row (by its id), not the row number: a search keeps it while the row is
// still listed and drops it otherwise.
class ListPage : public QWidget
{
    Q_OBJECT
public:
    explicit ListPage(QWidget* parent = nullptr);

    ToolStrip* toolbar() const { return _toolbar; }
    // A toolbar button; one that needs a selection is enabled only while a row is selected.
    QToolButton* addToolButton(const QString& objectName, const QIcon& icon, const QString& text,
                               std::function<void()> onClick, bool needsSelection = false);
    // The toolbar of a list of records: refresh, add, edit and delete, named "refreshButton" and
    // "add", "edit", "delete" + `record` + "Button". Edit and delete act on the selected row. Their
    // texts are the caller's.
    struct RecordButtons
    {
        QToolButton* refresh = nullptr;
        QToolButton* add = nullptr;
        QToolButton* edit = nullptr;
        QToolButton* remove = nullptr;
    };
    RecordButtons addRecordButtons(const QString& record, std::function<void()> refresh,
                                   std::function<void()> add, std::function<void()> edit,
                                   std::function<void()> remove);
    // Runs `load` the first time the list is shown.
    void loadOnFirstShow(std::function<void()> load) { _firstShowLoad = std::move(load); }
    // Asks before a row is deleted: "Confirm", `question`, Delete beside Cancel. True once confirmed.
    QCoro::Task<bool> confirmDelete(QString question);

    // New column heads (a change of language, say) keep the selected row selected.
    void setColumns(QList<RowColumn> columns);
    void setSearchKeys(QStringList keys) { _model->setSearchKeys(std::move(keys)); }
    void setSearchPlaceholder(const QString& text);
    // An icon-only button before the search field (show all, scan); its tip is its accessible name.
    QToolButton* addSearchButton(const QString& objectName, const QIcon& icon, const QString& tip,
                                 std::function<void()> onClick);
    // Lists without a search hide the search row (field, count and its buttons).
    void setSearchShown(bool shown);
    // A column that is a button on every row (edit, say): a tap on it runs `onTap` with that row
    // and leaves the selection as it is.
    void setActionColumn(int column, PosIcons::Glyph glyph, std::function<void(const QVariantMap&)> onTap);
    // The columns never get narrower than this together; below it the table scrolls sideways.
    void setMinimumTableWidth(int width);
    void setEmptyText(const QString& text) { _state->setEmptyText(text); }
    // The text beside the search field for `shown` of `total` rows (default: the number shown).
    void setCountText(std::function<QString(int shown, int total)> text);
    // The row key that identifies a row ("id" unless set).
    void setIdKey(QString key) { _idKey = std::move(key); }

    // The loading face; rows arriving end it.
    void setLoading();
    // New rows: the selection is cleared, the search text is kept and applied.
    void setRows(QList<QVariantMap> rows);
    // The same for rows held in a compact store of their own (rows() is empty then).
    void setSource(std::shared_ptr<const RowSource> source);
    const QList<QVariantMap>& rows() const { return _model->allRows(); }
    int shownCount() const { return _model->rowCount(); }
    QString searchText() const;
    void setSearchText(const QString& text);

    std::optional<QVariantMap> selectedRow() const;
    void clearSelection();
    // Selects the shown row with this id (as a tap would); false when it is not listed.
    bool selectId(const QVariant& id);

    RowTableModel* model() const { return _model; }
    QTableView* view() const { return _view; }
    QLineEdit* searchField() const { return _search; }
    StateStack* stateStack() const { return _state; }

signals:
    void selectionChanged();
    // A double tap on a row.
    void rowActivated(const QVariantMap& row);
    void searchChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _onTapped(const QModelIndex& index);
    void _rowsChanged();
    void _applySelection();
    void _refresh();
    void _fitColumns();

    ToolStrip* _toolbar;
    QHBoxLayout* _searchRow;
    QLineEdit* _search;
    QLabel* _count;
    RowTableModel* _model;
    QTableView* _view;
    StateStack* _state;
    QString _idKey = QStringLiteral("id");
    QVariant _selectedId;
    // The last tap: the row and the selection before it, for the double tap that it may begin.
    struct Tap
    {
        QVariant id;
        QVariant before;
    };
    std::optional<Tap> _lastTap;
    bool _loading = true;
    int _minimumTableWidth = 0;
    std::function<QString(int, int)> _countText;
    std::function<void()> _firstShowLoad;
    QList<QToolButton*> _selectionButtons;
    QList<QToolButton*> _searchButtons;
    QHash<int, std::function<void(const QVariantMap&)>> _actionColumns;
};

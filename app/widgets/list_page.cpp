#include "widgets/list_page.h"

#include "services/app_translations.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_cell_delegate.h"
#include "widgets/tool_strip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

ListPage::ListPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("listPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    _toolbar = new ToolStrip(this);
    column->addWidget(_toolbar);

    auto* searchRow = new QHBoxLayout;
    _searchRow = searchRow;
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("searchField"));
    _search->setClearButtonEnabled(true);
    _search->setMinimumHeight(36);
    searchRow->addWidget(_search, 1);
    _count = new QLabel(this);
    _count->setObjectName(QStringLiteral("countLabel"));
    _count->setTextFormat(Qt::PlainText);
    searchRow->addWidget(_count);
    column->addLayout(searchRow);

    _model = new RowTableModel(this);
    _view = new QTableView(this);
    _view->setObjectName(QStringLiteral("rowTable"));
    _view->setModel(_model);
    _view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Taps are handled here (a tap on the selected row clears it); the view only shows the choice.
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _view->setAlternatingRowColors(true);
    _view->setWordWrap(false);
    _view->setShowGrid(false);
    _view->setTextElideMode(Qt::ElideRight);
    _view->verticalHeader()->setVisible(false);
    _view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _view->verticalHeader()->setDefaultSectionSize(40);
    _view->horizontalHeader()->setHighlightSections(false);
    // Narrow fixed columns (an icon button) keep the width they ask for.
    _view->horizontalHeader()->setMinimumSectionSize(16);
    _view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setAccessibleName(QStringLiteral("rows"));
    _view->viewport()->installEventFilter(this);
    _view->installEventFilter(this);
    connect(_view, &QTableView::clicked, this, &ListPage::_onTapped);
    connect(_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // A list whose rows a double tap does not open takes it as the one tap it begins with.
        if (!index.isValid() || !isSignalConnected(QMetaMethod::fromSignal(&ListPage::rowActivated)))
            return;
        // The double tap's first half arrived as a tap of its own: undone, so a double tap that
        // opens its row leaves the selection as it was.
        if (_lastTap && _lastTap->id == _model->valueAt(index.row(), _idKey)) {
            _selectedId = _lastTap->before;
            _applySelection();
        }
        _lastTap.reset();
        emit rowActivated(_model->rowAt(index.row()));
    });

    _state = new StateStack(_view, this);
    column->addWidget(_state, 1);

    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _model->setQuery(text);
        _applySelection();
        _refresh();
        emit searchChanged(text);
    });
    _refresh();
}

QToolButton* ListPage::addToolButton(const QString& objectName, const QIcon& icon, const QString& text,
                                     std::function<void()> onClick, bool needsSelection)
{
    QToolButton* button = _toolbar->addButton(objectName, icon, text);
    connect(button, &QToolButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    if (needsSelection) {
        _selectionButtons.append(button);
        // The button may be added while a row is already selected, so its first state follows the
        // current selection.
        button->setEnabled(_selectedId.isValid());
    }
    return button;
}

ListPage::RecordButtons ListPage::addRecordButtons(const QString& record, std::function<void()> refresh,
                                                   std::function<void()> add, std::function<void()> edit,
                                                   std::function<void()> remove)
{
    const auto name = [&record](const char* action) {
        return QLatin1String(action) + record + QStringLiteral("Button");
    };
    using Glyph = PosIcons::Glyph;
    RecordButtons buttons;
    buttons.refresh = addToolButton(QStringLiteral("refreshButton"), PosIcons::icon(Glyph::Refresh), {},
                                    std::move(refresh));
    buttons.add = addToolButton(name("add"), PosIcons::icon(Glyph::Add), {}, std::move(add));
    buttons.edit = addToolButton(name("edit"), PosIcons::icon(Glyph::Edit), {}, std::move(edit), true);
    buttons.remove =
        addToolButton(name("delete"), PosIcons::icon(Glyph::Delete), {}, std::move(remove), true);
    return buttons;
}

QCoro::Task<bool> ListPage::confirmDelete(QString question)
{
    const QString title = tr_(QStringLiteral("confirm"));
    const QString confirmText = tr_(QStringLiteral("delete"));
    const QString cancelText = tr_(QStringLiteral("cancel"));
    QPointer self(this);
    const std::optional<bool> yes =
        co_await ConfirmDialog::ask(this, title, question, confirmText, cancelText);
    co_return self&& yes.value_or(false);
}

void ListPage::setColumns(QList<RowColumn> columns)
{
    _model->setColumns(std::move(columns));
    _fitColumns();
    if (_selectedId.isValid())
        _applySelection();
}

void ListPage::setSearchPlaceholder(const QString& text)
{
    _search->setPlaceholderText(text);
    _search->setAccessibleName(text);
}

QToolButton* ListPage::addSearchButton(const QString& objectName, const QIcon& icon, const QString& tip,
                                       std::function<void()> onClick)
{
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(36, 36);
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was, for instance in the search field.
    button->setFocusPolicy(Qt::NoFocus);
    setIconButtonTip(button, tip);
    connect(button, &QToolButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    // Inserting right before the field keeps the buttons in the order they were added.
    _searchRow->insertWidget(_searchRow->indexOf(_search), button);
    _searchButtons.append(button);
    return button;
}

// A layout cannot be hidden as a whole, so each widget of the row is switched. The search text is
// untouched and goes on filtering.
void ListPage::setSearchShown(bool shown)
{
    _search->setVisible(shown);
    _count->setVisible(shown);
    for (QToolButton* button : std::as_const(_searchButtons))
        button->setVisible(shown);
}

void ListPage::setMinimumTableWidth(int width)
{
    _minimumTableWidth = width;
    _fitColumns();
}

void ListPage::setActionColumn(int column, PosIcons::Glyph glyph,
                               std::function<void(const QVariantMap&)> onTap)
{
    // The view does not take ownership of a delegate, so it is made the delegate's parent.
    _view->setItemDelegateForColumn(column, new IconCellDelegate(glyph, _view));
    _actionColumns.insert(column, std::move(onTap));
}

bool ListPage::eventFilter(QObject* watched, QEvent* event)
{
    // Presses on an action column never reach the view, so they neither select nor activate.
    const QEvent::Type type = event->type();
    if (watched == _view->viewport() && !_actionColumns.isEmpty() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = _view->indexAt(mouse->position().toPoint());
        if (index.isValid() && _actionColumns.contains(index.column())) {
            // Only the release of the left button runs the handler; presses, double clicks and
            // other buttons on the column are just swallowed.
            if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
                // A copy of the handler is called, so it stays alive even if the handler replaces
                // the column's entry.
                const auto onTap = _actionColumns.value(index.column());
                onTap(_model->rowAt(index.row()));
            }
            return true;
        }
    }
    // The viewport is sized again when the view first shows (its frame), not only on resizes.
    if ((watched == _view->viewport() || watched == _view) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        _fitColumns();
    return QWidget::eventFilter(watched, event);
}

void ListPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_firstShowLoad)
        return;
    // Taken out first: the load may show the list again.
    const std::function<void()> load = std::exchange(_firstShowLoad, nullptr);
    load();
}

void ListPage::setCountText(std::function<QString(int, int)> text)
{
    _countText = std::move(text);
    _refresh();
}

// The old rows stay in the model, and the count goes on describing them until new ones arrive.
void ListPage::setLoading()
{
    _loading = true;
    _refresh();
}

void ListPage::setRows(QList<QVariantMap> rows)
{
    _selectedId = QVariant();
    _lastTap.reset();
    _model->setRows(std::move(rows));
    _rowsChanged();
}

void ListPage::setSource(std::shared_ptr<const RowSource> source)
{
    _selectedId = QVariant();
    _lastTap.reset();
    _model->setSource(std::move(source));
    _rowsChanged();
}

void ListPage::_rowsChanged()
{
    _loading = false;
    _applySelection();
    _fitColumns();
    _refresh();
}

QString ListPage::searchText() const
{
    return _search->text();
}

void ListPage::setSearchText(const QString& text)
{
    _search->setText(text);
}

// The row is looked up by id each time, because a search moves rows to other numbers.
std::optional<QVariantMap> ListPage::selectedRow() const
{
    if (!_selectedId.isValid())
        return std::nullopt;
    const int at = _model->indexOf(_idKey, _selectedId);
    if (at < 0)
        return std::nullopt;
    return _model->rowAt(at);
}

// Emits nothing when there was no selection.
void ListPage::clearSelection()
{
    if (!_selectedId.isValid())
        return;
    _selectedId = QVariant();
    _applySelection();
}

// Unlike a tap, asking for the id that is already selected keeps it. An id that is not listed
// leaves the current selection as it was.
bool ListPage::selectId(const QVariant& id)
{
    if (_model->indexOf(_idKey, id) < 0)
        return false;
    _selectedId = id;
    _applySelection();
    return true;
}

void ListPage::_onTapped(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const QVariant id = _model->valueAt(index.row(), _idKey);
    _lastTap = Tap{id, _selectedId};
    _selectedId = (_selectedId.isValid() && _selectedId == id) ? QVariant() : id;
    _applySelection();
}

// The one place that carries `_selectedId` over to the view and the buttons; call it after every
// change of the id or of the listed rows.
void ListPage::_applySelection()
{
    const int at = _selectedId.isValid() ? _model->indexOf(_idKey, _selectedId) : -1;
    // An id that is no longer listed is dropped for good: if a search hides the selected row,
    // clearing the search does not select it again.
    if (at < 0)
        _selectedId = QVariant();
    QItemSelectionModel* selection = _view->selectionModel();
    if (at < 0) {
        selection->clearSelection();
    } else {
        const QModelIndex index = _model->index(at, 0);
        // The view's NoSelection mode only stops the user's own selecting; the selection model
        // still obeys calls from code. The current index then moves to the row without altering
        // the selection.
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    for (QToolButton* button : std::as_const(_selectionButtons))
        button->setEnabled(at >= 0);
    emit selectionChanged();
}

void ListPage::_refresh()
{
    const int shown = _model->rowCount();
    const int total = _model->totalCount();
    _count->setText(_countText ? _countText(shown, total) : QString::number(shown));
    _count->setAccessibleName(_count->text());
    if (_loading)
        _state->setState(StateStack::State::Loading);
    else
        _state->setState(shown == 0 ? StateStack::State::Empty : StateStack::State::Content);
}

void ListPage::_fitColumns()
{
    // Fixed columns keep their width; the others share what is left by their shares, of at least
    // the minimum table width.
    QHeaderView* header = _view->horizontalHeader();
    const QList<RowColumn>& columns = _model->columns();
    int fixed = 0;
    int shares = 0;
    for (const RowColumn& column : columns) {
        // A width above zero makes a column fixed. Otherwise it counts by its share, and a share
        // below one is taken as one.
        if (column.width > 0)
            fixed += column.width;
        else
            shares += std::max(1, column.share);
    }
    // With a minimum of 600, a viewport of 500 and 40 pixels of fixed columns, 560 are shared out
    // and the table scrolls sideways.
    const int free = std::max(0, std::max(_minimumTableWidth, _view->viewport()->width()) - fixed);
    int given = 0;
    int sharesGiven = 0;
    for (int i = 0; i < columns.size(); ++i) {
        header->setSectionResizeMode(i, QHeaderView::Fixed);
        if (columns[i].width > 0) {
            header->resizeSection(i, columns[i].width);
            continue;
        }
        sharesGiven += std::max(1, columns[i].share);
        // Rounded on the running total, so the shared columns fill the free width exactly.
        const int upTo = shares > 0 ? free * sharesGiven / shares : 0;
        // With 100 free pixels and three equal shares, the running totals 33, 66 and 100 give
        // widths of 33, 33 and 34; rounding each column alone would lose a pixel.
        header->resizeSection(i, upTo - given);
        given = upTo;
    }
}

#include "widgets/list_page.h"

#include "widgets/tool_strip.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

ListPage::ListPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("listPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    _toolbar = new ToolStrip(this);
    column->addWidget(_toolbar);

    auto* searchRow = new QHBoxLayout;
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
    _view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setAccessibleName(QStringLiteral("rows"));
    connect(_view, &QTableView::clicked, this, &ListPage::_onTapped);
    connect(_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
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
        button->setEnabled(_selectedId.isValid());
    }
    return button;
}

void ListPage::setSearchPlaceholder(const QString& text)
{
    _search->setPlaceholderText(text);
    _search->setAccessibleName(text);
}

void ListPage::setCountText(std::function<QString(int, int)> text)
{
    _countText = std::move(text);
    _refresh();
}

void ListPage::setLoading()
{
    _loading = true;
    _refresh();
}

void ListPage::setRows(QList<QVariantMap> rows)
{
    _selectedId = QVariant();
    _model->setRows(std::move(rows));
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

std::optional<QVariantMap> ListPage::selectedRow() const
{
    if (!_selectedId.isValid())
        return std::nullopt;
    const int at = _model->indexOf(_idKey, _selectedId);
    if (at < 0)
        return std::nullopt;
    return _model->rowAt(at);
}

void ListPage::clearSelection()
{
    if (!_selectedId.isValid())
        return;
    _selectedId = QVariant();
    _applySelection();
}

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
    const QVariant id = _model->rowAt(index.row()).value(_idKey);
    _selectedId = (_selectedId.isValid() && _selectedId == id) ? QVariant() : id;
    _applySelection();
}

void ListPage::_applySelection()
{
    const int at = _selectedId.isValid() ? _model->indexOf(_idKey, _selectedId) : -1;
    if (at < 0)
        _selectedId = QVariant();
    QItemSelectionModel* selection = _view->selectionModel();
    if (at < 0) {
        selection->clearSelection();
    } else {
        const QModelIndex index = _model->index(at, 0);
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
    const int total = int(_model->allRows().size());
    _count->setText(_countText ? _countText(shown, total) : QString::number(shown));
    _count->setAccessibleName(_count->text());
    if (_loading)
        _state->setState(StateStack::State::Loading);
    else
        _state->setState(shown == 0 ? StateStack::State::Empty : StateStack::State::Content);
}

void ListPage::_fitColumns()
{
    QHeaderView* header = _view->horizontalHeader();
    const QList<RowColumn>& columns = _model->columns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].width > 0) {
            header->setSectionResizeMode(i, QHeaderView::Fixed);
            header->resizeSection(i, columns[i].width);
        } else {
            header->setSectionResizeMode(i, QHeaderView::Stretch);
        }
    }
}

/*
 * Lays a dimmed sheet over a page, with a panel at the bottom whose height is a fraction of the
 * page's. An event filter on the page keeps the sheet the same size, and one on the handle area
 * turns mouse moves into dragTo and the release into finishDrag, which keeps the new height or
 * closes. Close button, Escape, a press beside the panel and a drag too far down all end in
 * dismiss, which announces the end once and lets the widget delete itself.
 */
#include "screens/product_sheet.h"

#include "widgets/double_click_tail.h"

#include "screens/product_grid_view.h"
#include "services/app_translations.h"
#include "widgets/pos_icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

ProductSheet::ProductSheet(ProductListModel* products, QWidget* page) : QWidget(page)
{
    setObjectName(QStringLiteral("productSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("productSheetPanel"));
    // The panel lies on the translucent black of paintEvent and needs a filled background of its
    // own, or the dimmed page would show through.
    _panel->setAutoFillBackground(true);
    _panel->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(12, 6, 12, 0);
    column->setSpacing(6);

    // Handle and header together are the drag area.
    _handleArea = new QWidget(_panel);
    _handleArea->setObjectName(QStringLiteral("sheetDragArea"));
    _handleArea->setCursor(Qt::SizeVerCursor);
    auto* handleColumn = new QVBoxLayout(_handleArea);
    handleColumn->setContentsMargins(0, 0, 0, 0);
    handleColumn->setSpacing(6);
    auto* handle = new QFrame(_handleArea);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: palette(mid); border-radius: 2px;"));
    handleColumn->addWidget(handle, 0, Qt::AlignHCenter);
    auto* header = new QHBoxLayout;
    _title = new QLabel(tr_(QStringLiteral("select_product")), _handleArea);
    _title->setProperty("role", QStringLiteral("title"));
    auto* close = new QToolButton(_handleArea);
    close->setObjectName(QStringLiteral("closeSheet"));
    close->setIcon(PosIcons::icon(PosIcons::Glyph::Close));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    header->addWidget(_title, 1);
    header->addWidget(close);
    handleColumn->addLayout(header);
    column->addWidget(_handleArea);
    _handleArea->installEventFilter(this);

    _grid = new ProductGridView(10, _panel);
    _grid->setObjectName(QStringLiteral("sheetGrid"));
    _grid->setProducts(products);
    column->addWidget(_grid, 1);

    connect(close, &QToolButton::clicked, this, &ProductSheet::dismiss);
    connect(_grid, &ProductGridView::productTapped, this, &ProductSheet::productTapped);
    page->installEventFilter(this);
    place();
    show();
    raise();
    // Escape arrives at keyPressEvent only while the sheet or something inside it has the focus,
    // so the focus is taken here.
    setFocus(Qt::PopupFocusReason);
}

void ProductSheet::retranslate()
{
    _title->setText(tr_(QStringLiteral("select_product")));
    _grid->viewport()->update();
}

void ProductSheet::place()
{
    auto* page = parentWidget();
    setGeometry(page->rect());
    const int height = int(page->height() * _dragFraction);
    _panel->setGeometry(0, page->height() - height, page->width(), height);
}

void ProductSheet::dragTo(double fraction)
{
    _dragFraction = std::clamp(fraction, 0.0, maxFraction);
    place();
}

void ProductSheet::finishDrag()
{
    if (_dragFraction < minFraction) {
        dismiss();
        return;
    }
    // _fraction changes only here, so during a drag it still holds the last settled height, which
    // the next press takes as its start.
    _fraction = _dragFraction;
    place();
}

void ProductSheet::dismiss()
{
    // close() deletes later, from the event loop, so another event may still call this; the flag
    // keeps dismissed from being emitted twice.
    if (_closing)
        return;
    _closing = true;
    // The page comes up under the pointer: the rest of a double tap on the close button or the
    // dimmed part must not press the cart's controls there.
    ignoreRestOfDoubleClick(this);
    hide();
    emit dismissed();
    close();
}

bool ProductSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        place();
    } else if (watched == _handleArea) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int pageHeight = std::max(1, parentWidget()->height());
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            _dragStartY = int(mouse->globalPosition().y());
            _dragStartFraction = _fraction;
            return true;
        case QEvent::MouseMove:
            // Global positions are used because the handle moves along with the panel. On a page
            // 800 high, from 0.85, a move 160 down gives 0.85 - 160 / 800 = 0.65; 320 down gives
            // 0.45, which closes on release.
            if (_dragStartY >= 0)
                dragTo(_dragStartFraction - (mouse->globalPosition().y() - _dragStartY) / pageHeight);
            return true;
        case QEvent::MouseButtonRelease:
            if (_dragStartY >= 0) {
                _dragStartY = -1;
                finishDrag();
            }
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProductSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// An unhandled press on the panel's margins is passed up to the sheet too, so the test against the
// panel's rectangle is what keeps the sheet open there.
void ProductSheet::mousePressEvent(QMouseEvent* event)
{
    // Only presses on the dimmed part reach the sheet itself.
    if (!_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void ProductSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
}

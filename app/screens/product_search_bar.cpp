#include "product_search_bar.h"

#include "app_translations.h"
#include "money.h"
#include "product_list_model.h"
#include "sales_icons.h"
#include "settings_service.h"
#include "theme.h"

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kTileHeight = 54;

QColor primaryColor()
{
    return Theme::isDark() ? Theme::seed.lighter(140) : Theme::seed;
}

class SuggestionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {100, kTileHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariantMap row = index.data(ProductListModel::RowRole).toMap();
        const QPalette& pal = option.palette;
        const QRect r = option.rect;
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, pal.color(QPalette::AlternateBase));
        if (index.row() > 0) {
            p->setPen(pal.color(QPalette::Mid).lighter(140));
            p->drawLine(r.topLeft(), r.topRight());
        }

        QFont bold = option.font;
        bold.setBold(true);
        const QString price =
            SettingsService::currency() + Money::amount(row.value(QStringLiteral("price")).toDouble(), 2);
        const int priceWidth = QFontMetrics(bold).horizontalAdvance(price) + 4;
        const bool rtl = option.direction == Qt::RightToLeft;
        const QRect content = r.adjusted(14, 6, -14, -6);
        const QRect priceBox =
            rtl ? QRect(content.left(), content.top(), priceWidth, content.height())
                : QRect(content.right() - priceWidth + 1, content.top(), priceWidth, content.height());
        const QRect textBox = content.adjusted(rtl ? priceWidth + 8 : 0, 0, rtl ? 0 : -(priceWidth + 8), 0);
        const Qt::Alignment lead = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);

        const QFontMetrics fm(option.font);
        const QRect titleBox(textBox.left(), textBox.top(), textBox.width(), textBox.height() / 2);
        const QRect subBox(textBox.left(), titleBox.bottom() + 1, textBox.width(),
                           textBox.height() - titleBox.height());
        p->setPen(pal.color(QPalette::Text));
        p->drawText(
            titleBox, lead,
            fm.elidedText(row.value(QStringLiteral("name")).toString(), Qt::ElideRight, titleBox.width()));

        const QString barcode = row.value(QStringLiteral("barcode")).toString();
        const QString stock = AppTranslations::translate(QStringLiteral("stock")) + QStringLiteral(": ") +
                              QString::number(qint64(row.value(QStringLiteral("stock")).toDouble()));
        const QString subtitle = barcode.isEmpty() ? stock : barcode + QStringLiteral(" \u00B7 ") + stock;
        QFont small = option.font;
        small.setPointSizeF(std::max(6.0, option.font.pointSizeF() * 0.88));
        p->setFont(small);
        p->setPen(pal.color(QPalette::PlaceholderText));
        p->drawText(subBox, lead, QFontMetrics(small).elidedText(subtitle, Qt::ElideRight, subBox.width()));

        p->setFont(bold);
        p->setPen(primaryColor());
        p->drawText(priceBox, Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight), price);
        p->restore();
    }
};

} // namespace

ProductSearchBar::ProductSearchBar(ProductListModel* suggestions, QWidget* parent)
    : QFrame(parent), _suggestions(suggestions)
{
    setObjectName(QStringLiteral("searchBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    _first = iconAction("firstButton", false);
    _scan = iconAction("scanButton", true);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("searchField"));
    _field->setFixedHeight(38);
    _clear = _field->addAction(SalesIcons::icon(SalesIcons::Glyph::Close), QLineEdit::TrailingPosition);
    _clear->setObjectName(QStringLiteral("clearSearch"));
    _clear->setVisible(false);
    _field->addAction(SalesIcons::icon(SalesIcons::Glyph::Search), QLineEdit::LeadingPosition);
    _keyboard = iconAction("keyboardButton", false);
    row->addWidget(_first);
    row->addWidget(_scan);
    row->addWidget(_field, 1);
    row->addWidget(_keyboard);
    column->addLayout(row);

    _box = new QFrame(this);
    _box->setObjectName(QStringLiteral("suggestionBox"));
    _box->setFrameShape(QFrame::StyledPanel);
    auto* shadow = new QGraphicsDropShadowEffect(_box);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    _box->setGraphicsEffect(shadow);
    auto* boxLayout = new QVBoxLayout(_box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    _list = new QListView(_box);
    _list->setObjectName(QStringLiteral("suggestionList"));
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setMouseTracking(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setItemDelegate(new SuggestionDelegate(_list));
    _list->setModel(_suggestions);
    boxLayout->addWidget(_list);
    column->addWidget(_box);
    _box->hide();

    connect(_first, &QToolButton::clicked, this, &ProductSearchBar::firstButtonPressed);
    connect(_scan, &QToolButton::clicked, this, &ProductSearchBar::scanPressed);
    connect(_keyboard, &QToolButton::clicked, this, &ProductSearchBar::keyboardPressed);
    connect(_clear, &QAction::triggered, this, &ProductSearchBar::clearPressed);
    connect(_field, &QLineEdit::returnPressed, this, &ProductSearchBar::submitted);
    connect(_field, &QLineEdit::textChanged, this,
            [this](const QString& text) { _clear->setVisible(!text.isEmpty()); });
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit suggestionTapped(_suggestions->rowAt(index.row()));
    });
    retranslate();
}

QToolButton* ProductSearchBar::iconAction(const char* objectName, bool accent)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(objectName));
    button->setFixedSize(38, 38);
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(!accent);
    // The search field keeps the keyboard for wedge scanners: buttons never take it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setProperty("accent", accent);
    return button;
}

void ProductSearchBar::setCompact(bool compact)
{
    _compact = compact;
    setProperty("compact", compact);
    setAutoFillBackground(compact);
    setBackgroundRole(QPalette::Base);
    setStyleSheet(compact ? QStringLiteral("QFrame#searchBar { border-bottom: 1px solid palette(mid); }")
                          : QString());
    retranslate();
}

void ProductSearchBar::setSoftKeyboardOn(bool on)
{
    _softKeyboardOn = on;
    retranslate();
}

void ProductSearchBar::retranslate()
{
    const QColor primary = primaryColor();
    _first->setIcon(
        SalesIcons::icon(_compact ? SalesIcons::Glyph::ViewProducts : SalesIcons::Glyph::TopSellers));
    _first->setToolTip(tr_(_compact ? QStringLiteral("view_products") : QStringLiteral("best_selling")));
    _scan->setIcon(SalesIcons::icon(SalesIcons::Glyph::Barcode, Qt::white));
    _scan->setToolTip(tr_(QStringLiteral("scan_barcode")));
    _scan->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 8px; }")
                             .arg(primary.name()));
    _keyboard->setIcon(
        SalesIcons::icon(_softKeyboardOn ? SalesIcons::Glyph::KeyboardHide : SalesIcons::Glyph::Keyboard,
                         _softKeyboardOn ? QColor(Qt::white) : QColor()));
    _keyboard->setToolTip(tr_(QStringLiteral("virtual_keyboard")));
    _keyboard->setAutoRaise(!_softKeyboardOn);
    _keyboard->setStyleSheet(_softKeyboardOn ? QStringLiteral("QToolButton { background: %1; border: none;"
                                                              " border-radius: 8px; }")
                                                   .arg(primary.name())
                                             : QString());
    _field->setPlaceholderText(tr_(QStringLiteral("search_products_hint")));
}

void ProductSearchBar::updateSuggestions()
{
    const int rows = _suggestions->rowCount();
    if (rows == 0) {
        _box->hide();
        return;
    }
    _list->setFixedHeight(std::min(maxSuggestionHeight - 2, rows * kTileHeight));
    _box->show();
}

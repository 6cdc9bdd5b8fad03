/*
 * Builds the search row and the suggestion box below it, and passes presses on as signals without
 * acting on them. The constructor creates the widgets once; retranslate puts in the texts, icons
 * and colours that depend on language, theme, compact form and keyboard mode, so setCompact and
 * setSoftKeyboardOn store their flag first and then call it. The suggestions come from a model
 * handed in from outside: whoever changes its rows has to call updateSuggestions, since nothing
 * here listens to the model.
 */
#include "screens/product_search_bar.h"
#include "widgets/tool_strip.h"

#include "screens/product_list_model.h"
#include "screens/product_suggestion_list.h"
#include "services/app_translations.h"
#include "widgets/pos_icons.h"
#include "widgets/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Worked out anew at each call, so a call after a theme change gives the right shade; in the dark
// theme lighter(140) makes the seed colour 40 percent brighter.
QColor primaryColor()
{
    return Theme::isDark() ? Theme::seed.lighter(140) : Theme::seed;
}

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
    _clear = _field->addAction(PosIcons::icon(PosIcons::Glyph::Close), QLineEdit::TrailingPosition);
    _clear->setObjectName(QStringLiteral("clearSearch"));
    _clear->setVisible(false);
    _field->addAction(PosIcons::icon(PosIcons::Glyph::Search), QLineEdit::LeadingPosition);
    _keyboard = iconAction("keyboardButton", false);
    row->addWidget(_first);
    row->addWidget(_scan);
    row->addWidget(_field, 1);
    row->addWidget(_keyboard);
    column->addLayout(row);

    // Framed, with a darker lower edge for a shadow: a blurred shadow effect would re-render the
    // box on every keystroke.
    _box = new QFrame(this);
    _box->setObjectName(QStringLiteral("suggestionBox"));
    _box->setStyleSheet(QStringLiteral("QFrame#suggestionBox { border: 1px solid palette(mid);"
                                       " border-bottom: 3px solid palette(dark); border-radius: 6px; }"));
    auto* boxLayout = new QVBoxLayout(_box);
    boxLayout->setContentsMargins(1, 1, 1, 3);
    _list = new ProductSuggestionList(_suggestions, _box);
    boxLayout->addWidget(_list);
    column->addWidget(_box);
    _box->hide();

    // The clear action reports too and leaves the field's text as it is; emptying it is up to the
    // receiver of clearPressed.
    connect(_first, &QToolButton::clicked, this, &ProductSearchBar::firstButtonPressed);
    connect(_scan, &QToolButton::clicked, this, &ProductSearchBar::scanPressed);
    connect(_keyboard, &QToolButton::clicked, this, &ProductSearchBar::keyboardPressed);
    connect(_clear, &QAction::triggered, this, &ProductSearchBar::clearPressed);
    connect(_field, &QLineEdit::returnPressed, this, &ProductSearchBar::submitted);
    // textChanged also fires for text set from code, which textEdited does not, so the clear
    // action stays in step with the field however its text got there.
    connect(_field, &QLineEdit::textChanged, this,
            [this](const QString& text) { _clear->setVisible(!text.isEmpty()); });
    connect(_list, &ProductSuggestionList::rowTapped, this, &ProductSearchBar::suggestionTapped);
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
    // The selector with the object name keeps the border on the bar itself; a bare rule would be
    // passed on to the frames and buttons inside it.
    setStyleSheet(compact ? QStringLiteral("QFrame#searchBar { border-bottom: 1px solid palette(mid); }")
                          : QString());
    retranslate();
}

void ProductSearchBar::setSoftKeyboardOn(bool on)
{
    if (on == _softKeyboardOn)
        return;
    _softKeyboardOn = on;
    retranslate();
}

void ProductSearchBar::retranslate()
{
    const QColor primary = primaryColor();
    _first->setIcon(PosIcons::icon(_compact ? PosIcons::Glyph::ViewProducts : PosIcons::Glyph::TopSellers));
    setIconButtonTip(_first,
                     tr_(_compact ? QStringLiteral("view_products") : QStringLiteral("best_selling")));
    _scan->setIcon(PosIcons::icon(PosIcons::Glyph::Barcode, Theme::onAccentFill()));
    setIconButtonTip(_scan, tr_(QStringLiteral("scan_barcode")));
    _scan->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 8px; }")
                             .arg(primary.name()));
    _keyboard->setIcon(
        PosIcons::icon(_softKeyboardOn ? PosIcons::Glyph::KeyboardHide : PosIcons::Glyph::Keyboard,
                       _softKeyboardOn ? Theme::onAccentFill() : QColor()));
    setIconButtonTip(_keyboard, tr_(QStringLiteral("virtual_keyboard")));
    _keyboard->setAutoRaise(!_softKeyboardOn);
    _keyboard->setStyleSheet(_softKeyboardOn ? QStringLiteral("QToolButton { background: %1; border: none;"
                                                              " border-radius: 8px; }")
                                                   .arg(primary.name())
                                             : QString());
    _field->setPlaceholderText(tr_(QStringLiteral("search_products_hint")));
    // The field has no label beside it, so a screen reader is given the hint as its name.
    _field->setAccessibleName(_field->placeholderText());
}

void ProductSearchBar::updateSuggestions()
{
    const int rows = _suggestions->rowCount();
    if (rows == 0) {
        _box->hide();
        return;
    }
    // The box layout's margins take 1 above and 3 below, so 4 is held back to keep the whole box
    // within maxSuggestionHeight. Rows are 54 high: three need 162 and get it, four need 216,
    // which is exactly the 220 - 4 limit, and five would need 270 and are cut to 216, the rest
    // being reached by scrolling.
    const int height = std::min(maxSuggestionHeight - 4, rows * ProductSuggestionList::rowHeight);
    if (_list->height() != height)
        _list->setFixedHeight(height);
    _box->show();
}

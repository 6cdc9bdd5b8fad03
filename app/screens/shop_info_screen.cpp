/*
 * Shows one shop's details as a form and writes them back as a whole. The constructor builds the
 * inputs, registers each with its label and error line under its column name, and arranges them in
 * cards; the other methods find the widgets through these maps. The first show starts _load(),
 * which keeps the complete row in _profile and fills the inputs. _save() checks the required
 * fields, joins the typed values with the columns the form does not show, and stores both
 * together. _redraw() updates only the header and the loading state, so typed text stays in its
 * widgets.
 */
#include "screens/shop_info_screen.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/sync_service.h"
#include "widgets/busy_button.h"
#include "widgets/feedback.h"
#include "widgets/pos_icons.h"
#include "widgets/state_stack.h"
#include "widgets/theme.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

using PosIcons::Glyph;

namespace {

// The columns the screen does not show, written back as loaded.
const char* const carriedColumns[] = {
    "building_number", "additional_street_name", "plot_identification", "city",
    "state_province",  "bank_account_number",    "bank_details"};

// Reads both kinds of input that _buildField() makes. A null pointer fails both casts, so a column
// that was never registered reads as empty text.
QString textOf(const QWidget* field)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    if (const auto* block = qobject_cast<const QPlainTextEdit*>(field))
        return block->toPlainText();
    return {};
}

} // namespace

// The order of the steps matters: the fields are built before the cards, because
// _buildSectionCard() looks up the tax number in _fields, and _stack has to exist before _redraw()
// sets its state.
ShopInfoScreen::ShopInfoScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("shopInfoScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame(content);
    header->setObjectName(QStringLiteral("shopInfoHeader"));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(16, 10, 16, 10);
    auto* icon = new QLabel(header);
    icon->setPixmap(PosIcons::icon(Glyph::Shop, Theme::accent()).pixmap(28, 28));
    bar->addWidget(icon);
    auto* titles = new QVBoxLayout;
    _title = new QLabel(header);
    _title->setObjectName(QStringLiteral("shopInfoTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setProperty("role", QStringLiteral("title"));
    _licence = new QLabel(header);
    _licence->setObjectName(QStringLiteral("licenceLine"));
    _licence->setTextFormat(Qt::PlainText);
    _licence->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::muted)));
    titles->addWidget(_title);
    titles->addWidget(_licence);
    bar->addLayout(titles, 1);
    _saveButton = new BusyButton(QString(), header);
    _saveButton->setObjectName(QStringLiteral("saveButton"));
    _saveButton->setProperty("role", QStringLiteral("primary"));
    _saveButton->setIcon(PosIcons::icon(Glyph::Save, Theme::onAccentFill()));
    _saveButton->setMinimumHeight(36);
    // Testing _saving here keeps a second trigger from starting another save while the first is
    // still waiting for the database.
    connect(_saveButton, &BusyButton::triggered, this, [this] {
        if (!_saving)
            runDetached(_save(), "SHOP INFO SAVE ERROR:");
    });
    bar->addWidget(_saveButton);
    column->addWidget(header);

    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    auto* cards = new QVBoxLayout(body);
    cards->setContentsMargins(16, 8, 16, 16);
    cards->setSpacing(12);

    // The first argument is the column and the second the translation key of its label. They can
    // differ: phone_number is labelled with mobile_number, and street_name with address.
    QWidget* name = _buildField(QStringLiteral("name"), QStringLiteral("shop_name"), 1, false, true);
    QWidget* licence = _buildField(QStringLiteral("trade_license"), QStringLiteral("trade_license"), 1, true);
    QWidget* tax = _buildField(QStringLiteral("tax_number"), QStringLiteral("tax_number"));
    QWidget* phone = _buildField(QStringLiteral("phone_number"), QStringLiteral("mobile_number"));
    QWidget* email = _buildField(QStringLiteral("email"), QStringLiteral("email"));
    QWidget* street = _buildField(QStringLiteral("street_name"), QStringLiteral("address"), 2);
    QWidget* district = _buildField(QStringLiteral("district"), QStringLiteral("district"));
    QWidget* postal = _buildField(QStringLiteral("postal_code"), QStringLiteral("postal_code"));
    QWidget* country = _buildField(QStringLiteral("country"), QStringLiteral("country"), 1, false, true);
    QWidget* message = _buildField(QStringLiteral("receipt_message"), QStringLiteral("receipt_message"), 2);
    // The cast relies on this field having been built with a single line, which makes it a
    // QLineEdit. Given more lines it would be a QPlainTextEdit, and static_cast would not notice.
    static_cast<QLineEdit*>(_fields.value(QStringLiteral("phone_number")))
        ->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    static_cast<QLineEdit*>(_fields.value(QStringLiteral("email")))
        ->setInputMethodHints(Qt::ImhEmailCharactersOnly);

    // Each inner list is one row of the card: name and licence stand side by side, and the tax
    // number has the next row to itself.
    cards->addWidget(
        _buildSectionCard(QStringLiteral("shop_info"), int(Glyph::Shop), {{name, licence}, {tax}}));
    cards->addWidget(_buildSectionCard(QStringLiteral("contact_info"), int(Glyph::Person), {{phone, email}}));
    cards->addWidget(_buildSectionCard(QStringLiteral("address"), int(Glyph::Document),
                                       {{street}, {district, postal, country}}));
    cards->addWidget(_buildSectionCard(QStringLiteral("receipt_message"), int(Glyph::Print), {{message}}));
    cards->addStretch(1);
    body->setMaximumWidth(820);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    _stack = new StateStack(content, this);
    outer->addWidget(_stack);
    _redraw();
}

void ShopInfoScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    // Loading again on a later show would overwrite text that has been typed but not saved.
    if (_started)
        return;
    _started = true;
    // A failed read leaves the spinner up until the screen is shown again.
    runDetached(_load(), "SHOP INFO LOAD ERROR:");
}

void ShopInfoScreen::rebuild()
{
    // Every label registered here carries its translation key as a property, so field labels and
    // card titles are translated in one pass. The inputs are not touched and keep unsaved text.
    for (auto it = _labels.cbegin(); it != _labels.cend(); ++it) {
        const QString key = it.value()->property("labelKey").toString();
        it.value()->setText(tr_(key));
    }
    _redraw();
}

QCoro::Task<> ShopInfoScreen::_load()
{
    QPointer self(this);
    const std::optional<QVariantMap> row = co_await DatabaseHelper::instance().getShopInfo(shopId);
    if (!self)
        co_return;
    // Without a row the inputs stay empty and _profile too; the form is then shown all the same,
    // ready to be filled in.
    if (row) {
        // The complete row is kept, not just the visible columns, because _save() takes the
        // columns without an input from it.
        _profile = *row;
        for (auto it = _fields.cbegin(); it != _fields.cend(); ++it) {
            // This input shows shopId, set when it was built; filling it from the row would
            // replace that.
            if (it.key() == QLatin1String("trade_license"))
                continue;
            const QString text = _str(it.key());
            if (auto* line = qobject_cast<QLineEdit*>(it.value()))
                line->setText(text);
            else if (auto* block = qobject_cast<QPlainTextEdit*>(it.value()))
                block->setPlainText(text);
        }
    }
    _loading = false;
    _redraw();
}

QCoro::Task<> ShopInfoScreen::_save()
{
    QPointer self(this);
    // Stops before _saving is set, so the button stays usable. _validate() has by then put the
    // messages under the fields concerned.
    if (!_validate())
        co_return;
    _saving = true;
    _redraw();
    // Both lambdas read the screen, so every value is collected before the co_await, after which
    // the screen may be gone. A cleared field is passed as an optional holding empty text, not as
    // an empty optional.
    auto shown = [this](const char* column) { return std::optional(_text(QLatin1String(column)).trimmed()); };
    // Takes the value as it was loaded and does not trim it; a null or missing column comes out of
    // _str() as an empty string.
    auto carried = [this](const char* column) { return std::optional(_str(QLatin1String(column))); };
    const auto name = shown("name");
    const auto taxNumber = shown("tax_number");
    const auto street = shown("street_name");
    const auto building = carried("building_number");
    const auto additional = carried("additional_street_name");
    const auto plot = carried("plot_identification");
    const auto district = shown("district");
    const auto postal = shown("postal_code");
    const auto city = carried("city");
    const auto state = carried("state_province");
    const auto country = shown("country");
    const auto phone = shown("phone_number");
    const auto email = shown("email");
    const auto account = carried("bank_account_number");
    const auto bank = carried("bank_details");
    const auto message = shown("receipt_message");
    try {
        co_await DatabaseHelper::instance().saveShopInfo(shopId, name, taxNumber, street, building,
                                                         additional, plot, district, postal, city, state,
                                                         country, phone, email, account, bank, message);
    } catch (const std::exception& e) {
        // Reported, and the button usable again: nothing was stored.
        qDebug().noquote() << "SHOP INFO SAVE ERROR:" << e.what();
        // The wait can also end in an exception after the screen has been destroyed, so this path
        // needs its own check. The co_return below keeps a failed write from going on to the sync
        // and the success message.
        if (self) {
            _saving = false;
            _redraw();
            showSnackBar(this, tr_(QStringLiteral("server_error")), FeedbackKind::Error);
        }
        co_return;
    }
    // Comes before the check of self: the row is stored by now, so the sync is requested even if
    // the screen was closed during the write. Only the button and the message need the screen.
    SyncService::instance().syncSoon();
    if (!self)
        co_return;
    _saving = false;
    _redraw();
    showSnackBar(this, tr_(QStringLiteral("shop_info_saved")), FeedbackKind::Success);
}

// Gives the value as loaded, whatever has been typed since. A column missing from the row, or no
// row at all, yields an invalid QVariant, which counts as null and becomes an empty string.
QString ShopInfoScreen::_str(const QString& column) const
{
    const QVariant value = _profile.value(column);
    return value.isNull() ? QString() : value.toString();
}

// Gives what the input holds right now, untrimmed; callers trim it where spaces at the ends must
// not count.
QString ShopInfoScreen::_text(const QString& column) const
{
    return textOf(_fields.value(column));
}

// Returns a box without a parent, which the card it is placed in will own. Each column may be
// built only once, as a second insert into the maps would replace the first field's entry.
QWidget* ShopInfoScreen::_buildField(const QString& column, const QString& labelKey, int maxLines,
                                     bool readOnly, bool required)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(tr_(labelKey), box);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("labelKey", labelKey);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(0);
    caption->addWidget(label);
    // The star is a label of its own, so the caption's text stays plain for the accessible name
    // and for the message in _validate(), and translating the caption again does not wipe the star
    // out.
    if (required) {
        auto* star = new QLabel(QStringLiteral(" *"), box);
        star->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(Theme::css(Theme::error)));
        caption->addWidget(star);
    }
    caption->addStretch(1);
    layout->addLayout(caption);
    QWidget* input = nullptr;
    if (maxLines > 1) {
        auto* block = new QPlainTextEdit(box);
        // Tab moves on to the next field, as in the one-line inputs; by default it would insert a
        // tab character into the text.
        block->setTabChangesFocus(true);
        // The height follows the font: with a line spacing of 18 pixels, two lines give 18 * 2 +
        // 16 = 52.
        block->setFixedHeight(block->fontMetrics().lineSpacing() * maxLines + 16);
        input = block;
    } else {
        auto* line = new QLineEdit(box);
        line->setMinimumHeight(36);
        if (readOnly) {
            line->setText(shopId);
            line->setReadOnly(true);
            line->addAction(PosIcons::icon(Glyph::Lock, Theme::muted), QLineEdit::TrailingPosition);
            line->setStyleSheet(QStringLiteral("QLineEdit { background: palette(window); }"));
        }
        input = line;
    }
    input->setObjectName(column + QStringLiteral("Field"));
    label->setBuddy(input);
    input->setAccessibleName(label->text());
    layout->addWidget(input);
    auto* error = new QLabel(box);
    error->setObjectName(column + QStringLiteral("Error"));
    error->setTextFormat(Qt::PlainText);
    error->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::error)));
    // A hidden widget takes no room in a layout, so there is no gap under the input until
    // _validate() shows a message.
    error->setVisible(false);
    layout->addWidget(error);
    _fields.insert(column, input);
    _labels.insert(column, label);
    _errors.insert(column, error);
    return box;
}

QWidget* ShopInfoScreen::_buildSectionCard(const QString& titleKey, int glyph,
                                           const QList<QList<QWidget*>>& rows)
{
    auto* frame = new QFrame;
    frame->setProperty("role", "card");
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 12, 14, 14);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(frame);
    icon->setPixmap(PosIcons::icon(PosIcons::Glyph(glyph), Theme::accent()).pixmap(20, 20));
    auto* title = new QLabel(tr_(titleKey), frame);
    title->setTextFormat(Qt::PlainText);
    title->setProperty("labelKey", titleKey);
    title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    // Card titles share the map with the field labels, and receipt_message is both a column and a
    // card title. Without the prefix the title would replace the field's label, and rebuild()
    // would miss one of the two.
    _labels.insert(QStringLiteral("card_") + titleKey, title);
    head->addWidget(icon);
    head->addWidget(title, 1);
    column->addLayout(head);
    for (const QList<QWidget*>& row : rows) {
        // Side by side from the card's breakpoint, stacked below it (see resize handling of the box).
        auto* line = new QBoxLayout(QBoxLayout::LeftToRight);
        line->setSpacing(12);
        for (QWidget* field : row)
            line->addWidget(field, 1);
        // Recognises the tax number's row by its box, which is the parent of the registered input.
        // In a row 812 pixels wide, 12 go to the gap and the other 800 are shared equally with the
        // stretch, so the field gets 400, the same as each field in a row of two.
        if (row.size() == 1 && row.first() == _fields.value(QStringLiteral("tax_number"))->parentWidget()) {
            // The tax number takes the left field's width of the rows below; a stretch gets no
            // spacing of its own, so the gap is added.
            line->addSpacing(line->spacing());
            line->addStretch(1);
        }
        // Adding the row to the frame's layout also makes the frame the parent of the boxes in it.
        column->addLayout(line);
    }
    return frame;
}

// Goes through both columns even when the first is missing, so the user sees every gap at once.
// Text made only of spaces counts as missing.
bool ShopInfoScreen::_validate()
{
    bool ok = true;
    for (const char* column : {"name", "country"}) {
        const QString key = QLatin1String(column);
        const bool missing = _text(key).trimmed().isEmpty();
        QLabel* error = _errors.value(key);
        // The message is built from the label's current text, so it names the field in the
        // language shown. For a filled field it is emptied and hidden, which clears the message of
        // an earlier attempt.
        error->setText(missing ? _labels.value(key)->text() + QLatin1Char(' ') +
                                     tr_(QStringLiteral("field_required"))
                               : QString());
        error->setVisible(missing);
        ok = ok && !missing;
    }
    return ok;
}

// Has to be called after every change of _loading or _saving, as nothing else passes these flags
// to the widgets. The title is read from the name input, so a new name appears there with the next
// redraw, not while typing; a blank name gives the general title.
void ShopInfoScreen::_redraw()
{
    _stack->setState(_loading ? StateStack::State::Loading : StateStack::State::Content);
    const QString name = _text(QStringLiteral("name")).trimmed();
    _title->setText(name.isEmpty() ? tr_(QStringLiteral("shop_info")) : name);
    _licence->setText(tr_(QStringLiteral("license_number")) + QStringLiteral(": ") + shopId);
    _saveButton->setText(tr_(QStringLiteral("save")));
    _saveButton->setAccessibleName(tr_(QStringLiteral("save")));
    _saveButton->setBusy(_saving);
}

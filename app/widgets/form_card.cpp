/*
 * Builds the widgets of a centred form page and manages the error lines under its fields.
 * `addFormCard` comes first, and its result is passed to `addFormField` for each row. The returned
 * structs hold plain pointers; the widgets belong to the page through their Qt parents.
 */
#include "widgets/form_card.h"

#include "services/app_translations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

FormCard addFormCard(QWidget* page)
{
    auto* card = new QFrame(page);
    card->setProperty("role", "card");
    card->setMinimumWidth(340);
    card->setMaximumWidth(420);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(28, 28, 28, 28);
    form->setSpacing(6);

    auto* title = new QLabel(QStringLiteral("TavloPOS"), card);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel(card);
    subtitle->setAlignment(Qt::AlignCenter);
    form->addWidget(title);
    form->addWidget(subtitle);
    form->addSpacing(16);

    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(card);
    row->addStretch();
    // The page must not have a layout yet, since a widget accepts only one. Stretches on all four
    // sides keep the card centred.
    auto* outer = new QVBoxLayout(page);
    outer->addStretch();
    outer->addLayout(row);
    outer->addStretch();
    return {card, form, subtitle};
}

// The name "email" gives "emailField" and "emailError". The caption is left empty for the caller
// to fill.
FormField addFormField(const FormCard& card, const QString& name)
{
    auto* label = new QLabel(card.frame);
    auto* field = new QLineEdit(card.frame);
    field->setObjectName(name + QStringLiteral("Field"));
    label->setBuddy(field);
    auto* error = fieldErrorLabel(name + QStringLiteral("Error"), card.frame);
    card.rows->addWidget(label);
    card.rows->addWidget(field);
    card.rows->addWidget(error);
    return {label, field, error};
}

QLabel* fieldErrorLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: #C62828;"));
    // A hidden label takes no room in the layout.
    label->hide();
    return label;
}

void setFieldError(QLabel* label, const QString& key)
{
    label->setProperty("textKey", key);
    label->setText(key.isEmpty() ? QString() : tr_(key));
    label->setVisible(!key.isEmpty());
}

// A label that never had an error yields an empty key here, so it stays hidden.
void retranslateFieldError(QLabel* label)
{
    setFieldError(label, label->property("textKey").toString());
}

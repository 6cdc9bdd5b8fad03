#pragma once

#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

// The centred card of the sign-in and registration pages: the product name over a subtitle, then
// the page's own rows in `rows`.
struct FormCard
{
    QFrame* frame;
    QVBoxLayout* rows;
    QLabel* subtitle;
};
FormCard addFormCard(QWidget* page);

// A caption, a line edit named "<name>Field" (the caption is its buddy, so it names the field for
// screen readers) and its message "<name>Error" under it.
struct FormField
{
    QLabel* label;
    QLineEdit* field;
    QLabel* error;
};
FormField addFormField(const FormCard& card, const QString& name);

// The hidden message line under a field.
QLabel* fieldErrorLabel(const QString& name, QWidget* parent);
// The message is kept as its key so a change of language shows it anew; an empty key hides it.
void setFieldError(QLabel* label, const QString& key);
void retranslateFieldError(QLabel* label);

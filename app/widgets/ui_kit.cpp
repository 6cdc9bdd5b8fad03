/*
 * Builds labels that show markup characters in data as typed.
 */
#include "widgets/ui_kit.h"

QLabel* dataLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

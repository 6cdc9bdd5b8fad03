#pragma once

#include <QLabel>
#include <QString>

// A label for data (names, server texts): always plain text, never rendered as rich text.
QLabel* dataLabel(const QString& text, QWidget* parent = nullptr);

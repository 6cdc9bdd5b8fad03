#pragma once

#include <QString>

class QWidget;

enum class FeedbackKind { Normal, Error, Success };

// A message bar of 4 seconds at the bottom of the page that holds `context`.
void showSnackBar(QWidget* context, const QString& text, FeedbackKind kind = FeedbackKind::Normal);
// A short floating message of 2 seconds.
void showToast(QWidget* context, const QString& text, FeedbackKind kind = FeedbackKind::Normal);

#pragma once

#include <QString>

class QWidget;

enum class FeedbackKind { Normal, Error, Success };

// A message bar of 4 seconds at the bottom of the page that holds `context`.
void showSnackBar(QWidget* context, const QString& text, FeedbackKind kind = FeedbackKind::Normal);
// A short floating message over `page` (2 seconds unless told); it replaces the page's toast and the
// window's snack bar.
void showToast(QWidget* page, const QString& text, FeedbackKind kind = FeedbackKind::Normal,
               int milliseconds = 2000);

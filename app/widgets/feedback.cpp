/*
 * Floats short messages over a page or window without a layout: each message is a child widget
 * that places itself by the host's size. The public functions first schedule the deletion of older
 * messages, found by object name among the host's direct children, then create the new one. A
 * message filters its host's events to follow resizes, and a timer started in its constructor
 * deletes it. Nobody keeps a pointer to it, because the host owns it until then.
 */
#include "widgets/feedback.h"

#include "widgets/theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

QString background(FeedbackKind kind)
{
    switch (kind) {
    case FeedbackKind::Error:
        return Theme::css(Theme::error);
    case FeedbackKind::Success:
        return Theme::css(Theme::success);
    case FeedbackKind::Normal:
        break;
    }
    return Theme::css(Theme::neutral);
}

// The snack bar: keeps itself at the bottom of its host as the host resizes.
class SnackBar : public QWidget
{
public:
    SnackBar(QWidget* host, const QString& text, FeedbackKind kind, int milliseconds) : QWidget(host)
    {
        setObjectName(QStringLiteral("snackBar"));
        // A plain QWidget subclass paints no style sheet background without this attribute.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(
            QStringLiteral("QWidget#%1 { background: %2; border-radius: %3px; } QLabel { color: white; }")
                .arg(objectName(), background(kind), QStringLiteral("4")));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 10, 16, 10);
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("feedbackText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
        host->installEventFilter(this);
        place();
        // A child added to a host that is already visible stays hidden until it is shown
        // explicitly.
        show();
        raise();
        // The bar is the timer's context object, so the call is dropped if the bar or its host is
        // destroyed earlier.
        QTimer::singleShot(milliseconds, this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            place();
        // False lets the host handle its own resize as usual.
        return false;
    }

private:
    // Leaves 16 pixels on each side: a host 800 wide gives a bar 768 wide at x 16. The width never
    // goes below 100, and a host too short for the bar puts it at the top edge.
    void place()
    {
        auto* host = parentWidget();
        const int width = std::max(100, host->width() - 32);
        // The wrapped label makes the height depend on the width. A result of zero or less means
        // no such height is known, so the size hint serves instead.
        const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
        const int x = (host->width() - width) / 2;
        const int y = host->height() - height - 16;
        setGeometry(x, std::max(0, y), width, height);
    }
};

// A short message: one at a time, a 320-pixel box at the bottom left of a wide page, else across
// the bottom; at most two lines.
class Toast : public QFrame
{
public:
    Toast(QWidget* host, const QString& text, int duration, FeedbackKind kind) : QFrame(host)
    {
        setObjectName(QStringLiteral("toast"));
        setAttribute(Qt::WA_StyledBackground);
        // Clicks go through the toast to the page beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setStyleSheet(QStringLiteral("QFrame#toast { background: %1; border-radius: 8px; }"
                                     " QLabel { color: white; font-size: 13px; }")
                          .arg(background(kind)));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 10);
        _label = new QLabel(this);
        _label->setObjectName(QStringLiteral("toastText"));
        _label->setTextFormat(Qt::PlainText);
        _label->setWordWrap(true);
        // The uncut text is kept because `place` writes a shortened copy into the label. It starts
        // from this one each time, so a page that grows can show more words.
        _text = text;
        layout->addWidget(_label);
        host->installEventFilter(this);
        place();
        show();
        raise();
        QTimer::singleShot(duration, this, &QObject::deleteLater);
    }

    QString text() const { return _text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    // A host 800 wide gets a box 320 wide at x 16; one 600 wide gets a box 576 wide at x 12. The
    // label must be polished before measuring, or its font would lack the 13-pixel size from the
    // style sheet.
    void place()
    {
        auto* host = parentWidget();
        const bool wide = host->width() > 760;
        const int width = wide ? 320 : std::max(40, host->width() - 24);
        const int left = wide ? 16 : 12;
        // At most two lines, the second cut with an ellipsis.
        _label->ensurePolished();
        const QFontMetrics fm(_label->font());
        // 28 is the sum of the left and right layout margins, 14 each; the 20 added to the height
        // below is the top and bottom ones.
        const int textWidth = width - 28;
        QString shown = _text;
        const int twoLines = fm.lineSpacing() * 2;
        if (fm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, shown).height() > twoLines) {
            // Characters are dropped one at a time, measuring with the ellipsis included so that
            // adding it cannot start a third line. At least one character is kept.
            while (shown.size() > 1 && fm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap,
                                                       shown + QStringLiteral("\u2026"))
                                               .height() > twoLines)
                shown.chop(1);
            shown += QStringLiteral("\u2026");
        }
        _label->setText(shown);
        const int textHeight =
            fm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, shown).height();
        const int height = std::min(twoLines, textHeight) + 20;
        // Absolute coordinates: the same corner in every reading direction.
        setGeometry(left, host->height() - 12 - height, width, height);
    }

    QLabel* _label;
    QString _text;
};

QWidget* hostOf(QWidget* context)
{
    return context ? context->window() : nullptr;
}

} // namespace

// A null context shows nothing. The bar goes on the top-level window, so it outlasts a change of
// page inside it. A toast already on show is left alone.
void showSnackBar(QWidget* context, const QString& text, FeedbackKind kind)
{
    QWidget* host = hostOf(context);
    if (!host)
        return;
    // One bar at a time: the newest message replaces the one shown.
    for (auto* old : host->findChildren<QWidget*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    new SnackBar(host, text, kind, 4000);
}

void showToast(QWidget* page, const QString& text, FeedbackKind kind, int milliseconds)
{
    if (!page)
        return;
    // The newest message replaces whatever the page shows.
    for (QWidget* host : {page, page->window()})
        for (auto* old : host->findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly))
            old->deleteLater();
    for (auto* old :
         page->window()->findChildren<QWidget*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    new Toast(page, text, milliseconds, kind);
}

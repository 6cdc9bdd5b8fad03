#include "widgets/feedback.h"

#include <QEvent>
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
        return QStringLiteral("#C62828");
    case FeedbackKind::Success:
        return QStringLiteral("#2E7D32");
    case FeedbackKind::Normal:
        break;
    }
    return QStringLiteral("#323232");
}

// Keeps itself at the bottom of its host as the host resizes.
class Overlay : public QWidget
{
public:
    Overlay(QWidget* host, const QString& text, FeedbackKind kind, bool floating, int milliseconds)
        : QWidget(host), _floating(floating)
    {
        setObjectName(floating ? QStringLiteral("toast") : QStringLiteral("snackBar"));
        setAttribute(Qt::WA_StyledBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents, floating);
        setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border-radius: %3px; } QLabel { color: white; }")
                          .arg(objectName(), background(kind), floating ? QStringLiteral("18") : QStringLiteral("4")));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 10, 16, 10);
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("feedbackText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
        host->installEventFilter(this);
        place();
        show();
        raise();
        QTimer::singleShot(milliseconds, this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            place();
        return false;
    }

private:
    void place()
    {
        auto* host = parentWidget();
        const int width = _floating ? std::min(host->width() - 32, std::max(200, sizeHint().width()))
                                    : std::max(100, host->width() - 32);
        const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
        const int x = (host->width() - width) / 2;
        const int y = host->height() - height - (_floating ? 64 : 16);
        setGeometry(x, std::max(0, y), width, height);
    }

    bool _floating;
};

QWidget* hostOf(QWidget* context)
{
    return context ? context->window() : nullptr;
}

} // namespace

void showSnackBar(QWidget* context, const QString& text, FeedbackKind kind)
{
    QWidget* host = hostOf(context);
    if (!host)
        return;
    // One bar at a time: the newest message replaces the one shown.
    for (auto* old : host->findChildren<QWidget*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    new Overlay(host, text, kind, false, 4000);
}

void showToast(QWidget* context, const QString& text, FeedbackKind kind)
{
    QWidget* host = hostOf(context);
    if (!host)
        return;
    for (auto* old : host->findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    new Overlay(host, text, kind, true, 2000);
}

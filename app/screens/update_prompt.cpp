/*
 * Builds a small modal dialog that shows the installed and the new version, and opens the download
 * page when the user agrees. present() is the entry point: it creates the dialog over a widget,
 * waits for its result and hands the address to UpdateService after acceptance. The constructor
 * draws the icon with updateIcon() and wires the two buttons to reject and accept, so the result
 * code carries the user's choice back to present().
 */
#include "screens/update_prompt.h"

#include "services/app_translations.h"
#include "services/update_service.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A circular arrow around a downward arrow: the system-update mark.
QPixmap updateIcon(int size, qreal scale, const QColor& color)
{
    // The pixmap is sized in device pixels, and the ratio lets the painter work in logical ones:
    // size 34 at scale 2 gives 68 pixels a side, still drawn as 34.
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes below use a 24 by 24 grid; at size 34 one grid unit is about 1.42 logical pixels.
    const qreal unit = size / 24.0;
    painter.scale(unit, unit);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF ring(3, 3, 18, 18);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Starting at 60 degrees and spanning 300 leaves the gap at the upper right, where the arrow
    // head goes.
    painter.drawArc(ring, 60 * 16, 300 * 16);
    QPainterPath head;
    head.moveTo(16.5, 2.5);
    head.lineTo(16.8, 5.4);
    head.lineTo(13.9, 6.0);
    painter.drawPath(head);
    painter.drawLine(QPointF(12, 7.5), QPointF(12, 15.5));
    QPainterPath arrow;
    arrow.moveTo(8.8, 12.5);
    arrow.lineTo(12, 15.7);
    arrow.lineTo(15.2, 12.5);
    painter.drawPath(arrow);
    return pixmap;
}

QLabel* versionLine(QWidget* parent, const QString& text, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(12.5);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

QCoro::Task<> UpdatePrompt::present(QObject* context, QString currentVersion, QString downloadUrl,
                                    QString latestVersion)
{
    auto* parent = qobject_cast<QWidget*>(context);
    if (!parent)
        co_return;
    // The parent may be destroyed while the dialog is open and take the dialog along, so this
    // guarded pointer is tested before the deletion.
    QPointer dialog = new UpdatePrompt(parent, currentVersion, latestVersion);
    const int code = co_await ModalDialog::showModal(dialog);
    if (dialog)
        dialog->deleteLater();
    if (code != QDialog::Accepted)
        co_return;
    co_await UpdateService::openDownloadPage(downloadUrl);
}

UpdatePrompt::UpdatePrompt(QWidget* parent, const QString& currentVersion, const QString& latestVersion)
    : ModalDialog(parent)
{
    setObjectName(QStringLiteral("updatePrompt"));

    auto* icon = new QLabel(box());
    icon->setObjectName(QStringLiteral("updateIcon"));
    icon->setPixmap(updateIcon(34, devicePixelRatioF(), Theme::seed));
    icon->setAlignment(Qt::AlignHCenter);
    setTitle(tr_(QStringLiteral("update_available_title")));
    // Above the title.
    boxLayout()->insertWidget(0, icon);

    auto* message = new QLabel(tr_(QStringLiteral("update_available_message")), box());
    message->setObjectName(QStringLiteral("updateMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    boxLayout()->addWidget(message);
    boxLayout()->addSpacing(12);
    QLabel* current = versionLine(box(), QStringLiteral("Your version: v") + currentVersion, false);
    current->setObjectName(QStringLiteral("currentVersion"));
    boxLayout()->addWidget(current);
    QLabel* latest = versionLine(box(), QStringLiteral("New version: v") + latestVersion, true);
    latest->setObjectName(QStringLiteral("latestVersion"));
    boxLayout()->addWidget(latest);

    QPushButton* later = addAction(tr_(QStringLiteral("update_later")));
    later->setObjectName(QStringLiteral("updateLaterButton"));
    later->setFlat(true);
    QPushButton* now = addAction(tr_(QStringLiteral("update_now")), true);
    now->setObjectName(QStringLiteral("updateNowButton"));
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    connect(now, &QPushButton::clicked, this, &QDialog::accept);
}

/*
 * Fetches one shop's totals for the current day and shows them as a column of labelled amounts in
 * a modal dialog. The static entry point awaits the database first and builds the dialog only once
 * the summary is there, so the constructor works from finished data and never waits. Totals are
 * displayed as delivered; nothing is added up here.
 */
#include "screens/sales_screen_cash_drawer.h"

#include "services/app_translations.h"
#include "services/clock.h"
#include "services/database_helper.h"
#include "services/money.h"
#include "services/settings_service.h"
#include "widgets/theme.h"

#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The sign is plain text set before the currency and does not change the amount: "-" with 5 puts
// the minus, the currency and then 5 to two decimals after the label.
QString moneyLine(const QString& labelKey, const QString& sign, double amount)
{
    return tr_(labelKey) + QStringLiteral(": ") + sign + SettingsService::currency() +
           Money::amount(amount, 2);
}

} // namespace

// The shop id is taken by value so that the coroutine owns it while suspended.
QCoro::Task<> CashDrawerDialog::show(QWidget* parent, QString shopId)
{
    // The parent can be destroyed during the query; the guarded pointer then turns null.
    QPointer<QWidget> opener(parent);
    // Read once, so both ends of the range fall on the same day even if midnight passes meanwhile.
    const QDate today = Clock::now().date();
    // Not 00:00 itself: where the clocks skip midnight that moment does not exist, and an invalid
    // start would count every sale before today too.
    const QDateTime from = today.startOfDay();
    const QDateTime to(today, QTime(23, 59, 59));
    const QVariantMap summary = co_await DatabaseHelper::instance().getCashDrawerSummary(shopId, from, to);
    if (!opener || !opener->isVisible())
        co_return;
    auto* dialog = new CashDrawerDialog(opener, summary);
    // The dialog deletes itself on closing, so the pointer must not be used after the await below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await showModal(dialog);
}

CashDrawerDialog::CashDrawerDialog(QWidget* parent, const QVariantMap& summary) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("cashDrawerDialog"));
    setTitle(tr_(QStringLiteral("cash_drawer_title")));
    QVBoxLayout* column = boxLayout();
    // Rows go in from index 1, below whatever the base layout holds at 0; each insertion advances
    // the index, so a skipped row leaves no gap.
    int at = 1;
    auto line = [&](const QString& key, const QString& entry, const QString& sign, const QString& style) {
        // An entry absent from the summary reads as 0.
        auto* label = new QLabel(moneyLine(key, sign, summary.value(entry).toDouble()), box());
        label->setObjectName(QStringLiteral("drawer_") + entry);
        label->setTextFormat(Qt::PlainText);
        if (!style.isEmpty())
            label->setStyleSheet(style);
        column->insertWidget(at++, label);
    };
    const QString green = QStringLiteral("color: %1;").arg(Theme::css(Theme::success));
    const QString red = QStringLiteral("color: %1;").arg(Theme::css(Theme::error));
    line(QStringLiteral("cash"), QStringLiteral("cash"), QString(), QString());
    if (summary.value(QStringLiteral("customer_payments")).toDouble() > 0)
        line(QStringLiteral("due_paid"), QStringLiteral("customer_payments"), QStringLiteral("+"), green);
    line(QStringLiteral("card"), QStringLiteral("card"), QString(), QString());
    line(QStringLiteral("due"), QStringLiteral("due"), QString(), QString());
    auto* rule = new QFrame(box());
    rule->setFrameShape(QFrame::HLine);
    column->insertWidget(at++, rule);
    line(QStringLiteral("refunds"), QStringLiteral("refunds"), QStringLiteral("-"), red);
    column->insertSpacing(at++, 4);
    line(QStringLiteral("net_cash"), QStringLiteral("net_cash"), QString(),
         QStringLiteral("font-weight: 700;"));
    QPushButton* close = addAction(tr_(QStringLiteral("close")), true);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

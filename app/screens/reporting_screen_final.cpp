/*
 * Shows the figures of one day and closes that day. A load fetches the day summary and the closed
 * flag, stores both in members and renders the tab, which is built from those members alone. The
 * date button changes the day and starts a new load; save and reprint use the figures already
 * loaded. Closing runs in a fixed order: password, fresh figures, print, then the write to the
 * store, and a step that fails or is cancelled leaves the day open. A successful close ends in
 * another load, which brings in the new closed state.
 */
#include "screens/reporting_screen.h"

#include "screens/reporting_screen_dialogs.h"
#include "screens/reporting_screen_parts.h"
#include "services/app_translations.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/report_documents.h"
#include "services/report_period.h"
#include "services/session_service.h"
#include "services/user_text.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/feedback.h"
#include "widgets/pos_icons.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

using PosIcons::Glyph;

// Reads the summary and the closed flag of the chosen day and stores them together, so the notice,
// the buttons and the figures always come from the same load. The first render shows the loading
// state, the second the result.
QCoro::Task<> ReportingScreen::_loadFinalReportData()
{
    QPointer self(this);
    const int load = ++_loadsStarted[FinalTab];
    _finalReportLoading = true;
    _render(FinalTab);
    // Shop and day are copied before the first await, so both queries ask about the same day even
    // if another one is picked in between.
    const QString shop = shopId;
    const QDateTime day = _finalReportDate;
    DatabaseHelper& store = DatabaseHelper::instance();
    auto summary = co_await store.getDaySummary(shop, day);
    if (!self)
        co_return;
    const bool closed = co_await store.isDayClosed(shop, ReportPeriod::dayKey(day.date()));
    // A load that has been overtaken drops its results. If load 4 is still waiting when load 5
    // starts, 4 finds 5 in the counter and returns; it also leaves the loading flag alone, as that
    // now belongs to load 5.
    if (!self || load != _loadsStarted[FinalTab])
        co_return;
    _finalReportData = std::move(summary);
    _dayClosed = closed;
    _finalReportLoading = false;
    ++_loadsFinished[FinalTab];
    _render(FinalTab);
}

// One caption and amount line of the card. The colour applies to the amount only; the default
// QColor is invalid and leaves the amount in the normal text colour.
QWidget* ReportingScreen::_finalRow(const QString& label, double amount, bool isBold,
                                    const QColor& valueColor)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("finalRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* caption = new QLabel(label, row);
    caption->setObjectName(QStringLiteral("finalLabel"));
    caption->setTextFormat(Qt::PlainText);
    caption->setStyleSheet(isBold ? QStringLiteral("font-weight: 700; font-size: 15pt;")
                                  : QStringLiteral("font-size: 13pt;"));
    auto* value = new QLabel(Money::format(amount, 2), row);
    value->setObjectName(QStringLiteral("finalValue"));
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QString style = isBold ? QStringLiteral("font-weight: 700; font-size: 15pt;")
                           : QStringLiteral("font-weight: 600; font-size: 13pt;");
    if (valueColor.isValid())
        style += QStringLiteral(" color: %1;").arg(Theme::css(valueColor));
    value->setStyleSheet(style);
    // Screen readers get caption and amount as one phrase, with the amount formatted just as it is
    // shown.
    row->setAccessibleName(label + QStringLiteral(": ") + value->text());
    layout->addWidget(caption, 1);
    layout->addWidget(value);
    return row;
}

// Builds the whole page anew from the current state. _finalReportData must hold a value here, as
// it is dereferenced without a test.
QWidget* ReportingScreen::_buildFinalReportTab()
{
    const QVariantMap& data = *_finalReportData;
    // A key missing from the summary reads as 0, so its row still appears, with a zero amount.
    const auto figure = [&data](const char* key) { return data.value(QLatin1String(key)).toDouble(); };

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("finalReportTab"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);

    auto* tools = new QHBoxLayout;
    auto* date = new QPushButton(PosIcons::icon(Glyph::Calendar), QString(), page);
    date->setObjectName(QStringLiteral("finalDateButton"));
    setButtonText(date, tr_(QStringLiteral("date")) + QStringLiteral(": ") +
                            ReportPeriod::displayDate(_finalReportDate.date()));
    date->setStyleSheet(QStringLiteral("font-weight: 700;"));
    connect(date, &QPushButton::clicked, this,
            [this] { runDetached(_pickFinalReportDate(), "FINAL REPORT DATE ERROR:"); });
    tools->addWidget(date);
    tools->addStretch(1);
    // Reprint is offered for a closed day only. An open day has the close button at the bottom
    // instead, which prints as part of closing.
    if (_dayClosed) {
        auto* reprint = new QPushButton(PosIcons::icon(Glyph::Print), QString(), page);
        reprint->setObjectName(QStringLiteral("reprintButton"));
        setButtonText(reprint, tr_(QStringLiteral("reprint_receipt")));
        connect(reprint, &QPushButton::clicked, this,
                [this] { _runPrint([this] { return _printFinalReportReceipt(false); }); });
        tools->addWidget(reprint);
    }
    auto* save = new QPushButton(PosIcons::icon(Glyph::Pdf), QString(), page);
    save->setObjectName(QStringLiteral("finalSavePdfButton"));
    setButtonText(save, tr_(QStringLiteral("save_pdf")));
    connect(save, &QPushButton::clicked, this,
            [this] { _runPrint([this] { return _printFinalReportReceipt(true); }); });
    tools->addWidget(save);
    column->addLayout(tools);

    const QColor noticeColour = _dayClosed ? Theme::success : Theme::amber;
    auto* notice = new QFrame(page);
    notice->setObjectName(_dayClosed ? QStringLiteral("dayClosedNotice") : QStringLiteral("dayOpenNotice"));
    // The rule is bound to the object name because QLabel is itself a QFrame: a plain QFrame rule
    // would also draw the border and fill around the icon and the text inside.
    notice->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
            .arg(notice->objectName(), ReportingParts::rgba(noticeColour, 0.12), Theme::css(noticeColour)));
    auto* noticeRow = new QHBoxLayout(notice);
    auto* noticeIcon = new QLabel(notice);
    noticeIcon->setPixmap(
        PosIcons::icon(_dayClosed ? Glyph::Check : Glyph::Info, noticeColour).pixmap(22, 22));
    auto* noticeText = new QLabel(
        tr_(_dayClosed ? QStringLiteral("day_is_closed_notice") : QStringLiteral("day_open_notice")), notice);
    noticeText->setObjectName(QStringLiteral("noticeText"));
    noticeText->setTextFormat(Qt::PlainText);
    noticeText->setWordWrap(true);
    noticeRow->addWidget(noticeIcon, 0, Qt::AlignTop);
    noticeRow->addWidget(noticeText, 1);
    column->addWidget(notice);

    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("finalCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#finalCard { border: 1px solid palette(midlight); border-radius: 10px; }"));
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(16, 10, 16, 10);
    lines->setSpacing(0);
    lines->addWidget(_finalRow(tr_(QStringLiteral("total_sales")), figure("sales")));
    lines->addWidget(_finalRow(tr_(QStringLiteral("cash_sales")), figure("cash")));
    lines->addWidget(_finalRow(tr_(QStringLiteral("card_sales")), figure("card")));
    lines->addWidget(_finalRow(tr_(QStringLiteral("due_sales")), figure("due"), false, Theme::warning));
    lines->addWidget(_finalRow(tr_(QStringLiteral("due_recovered")), figure("customer_payments")));
    lines->addWidget(_finalRow(tr_(QStringLiteral("refunds")), figure("refunds"), false, Theme::error));
    lines->addWidget(_finalRow(tr_(QStringLiteral("purchases")), figure("purchases")));
    lines->addWidget(
        _finalRow(tr_(QStringLiteral("expenses_breakdown_label")), figure("expenses"), false, Theme::error));
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: palette(midlight);"));
    lines->addWidget(divider);
    lines->addWidget(
        _finalRow(tr_(QStringLiteral("net_cash_in_hand")), figure("net_cash"), true, Theme::info));
    lines->addWidget(_finalRow(tr_(QStringLiteral("gross_profit")), figure("gross_profit")));
    lines->addWidget(
        _finalRow(tr_(QStringLiteral("net_profit_after_expenses")), figure("profit"), true, Theme::success));
    column->addWidget(card);

    if (!_dayClosed) {
        auto* close = new QPushButton(PosIcons::icon(Glyph::Print, Theme::onAccent), QString(), page);
        close->setObjectName(QStringLiteral("closeDayButton"));
        setButtonText(close, tr_(QStringLiteral("print_final_report_close")));
        close->setMinimumHeight(44);
        // The page may be rebuilt while a close is running, so the disabled state is taken from
        // _closing on each build and not set once on the button.
        close->setEnabled(!_closing);
        close->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; "
                           "font-weight: 700; } QPushButton:disabled { background: %3; }")
                .arg(Theme::css(Theme::info), Theme::css(Theme::onAccent), Theme::css(Theme::muted)));
        connect(close, &QPushButton::clicked, this,
                [this] { runDetached(_confirmAndCloseDay(), "DAY CLOSE ERROR:"); });
        column->addWidget(close);
    }
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QCoro::Task<> ReportingScreen::_pickFinalReportDate()
{
    QPointer self(this);
    const auto day = co_await DatePickerDialog::askDay(this, _finalReportDate.date());
    if (!self || !day)
        co_return;
    // Only the date changes; the time of day is carried over. A cancelled picker has returned
    // above, so the day and its figures stay as they were.
    _finalReportDate = QDateTime(*day, _finalReportDate.time());
    runDetached(_loadFinalReportData(), "FINAL REPORT LOAD ERROR:");
}

// Prints or saves the figures as loaded, without reading them again. With no summary loaded it
// does nothing.
QCoro::Task<> ReportingScreen::_printFinalReportReceipt(bool saveAsPdf)
{
    if (!_finalReportData)
        co_return;
    const ReportDocument doc =
        ReportDocuments::finalReport(*_finalReportData, ReportPeriod::displayDate(_finalReportDate.date()),
                                     _dayClosed, SessionService::currentUsername);
    // The two calls take the title and the summary rows in opposite order, so the arguments cannot
    // be copied from one to the other.
    if (saveAsPdf)
        co_await PrintService::savePdf(doc.rows, shopId, doc.subtitle, doc.summaryRows, doc.title);
    else
        co_await PrintService::printReceipt(doc.rows, shopId, doc.subtitle, doc.title, doc.summaryRows);
}

// Runs the close from the password to the write. The screen may be destroyed at any await, so
// members are touched only after a test of self, while the print and the write work from local
// copies.
QCoro::Task<> ReportingScreen::_confirmAndCloseDay()
{
    QPointer self(this);
    // One close at a time: a second press while one runs is ignored.
    if (_closing || _dayClosed)
        co_return;
    _closing = true;
    const QString shop = shopId;
    const QString username = SessionService::currentUsername;
    // The day is fixed here. The password dialog and the print can take a while, and the figures,
    // the receipt and the written day key must all mean the same day.
    const QDate day = _finalReportDate.date();
    const QString dayKey = ReportPeriod::dayKey(day);
    // Ends a close that did not go through: it frees the guard and renders again, so that the
    // close button becomes usable. It does nothing once the screen is gone.
    const auto done = [&self, this] {
        if (self) {
            _closing = false;
            _render(FinalTab);
        }
    };
    _render(FinalTab);

    const auto confirmed = co_await DayCloseDialog::ask(this, shop, username);
    if (!self)
        co_return;
    // No answer counts as a refusal. The dialog's own answer is true, so an empty result means
    // that it was left without a confirmed password.
    if (!confirmed.value_or(false)) {
        done();
        co_return;
    }
    bool printed = false;
    try {
        // The figures as they stand now, not as they stood when the tab was loaded.
        const QVariantMap summary =
            co_await DatabaseHelper::instance().getDaySummary(shop, QDateTime(day, QTime(12, 0)));
        if (self)
            _finalReportData = summary;
        // The closed flag is false, as the day is still open while this receipt is printed; a
        // later reprint passes _dayClosed. The document is built from the local summary and so
        // does not need the screen.
        const ReportDocument doc =
            ReportDocuments::finalReport(summary, ReportPeriod::displayDate(day), false, username);
        printed =
            co_await PrintService::printReceipt(doc.rows, shop, doc.subtitle, doc.title, doc.summaryRows);
    } catch (const std::exception& error) {
        // The day stays open: it is closed only after its final report has been printed.
        if (self)
            showSnackBar(this, errorText(error), FeedbackKind::Error);
        done();
        co_return;
    }
    if (!printed) {
        // A cancelled print dialog closes nothing.
        done();
        co_return;
    }
    try {
        // There is no test of self before this write: once the report is on paper the day is
        // closed even if the screen has gone meanwhile.
        co_await DatabaseHelper::instance().closeDay(dayKey, shop, username);
    } catch (const std::exception& error) {
        if (self)
            showSnackBar(this, errorText(error), FeedbackKind::Error);
        done();
        co_return;
    }
    if (!self)
        co_return;
    // The guard is released before the load renders. _dayClosed is not set here: the load reads it
    // from the store, and its final render then swaps the close button for the reprint button.
    _closing = false;
    showSnackBar(this, tr_(QStringLiteral("final_report_success")), FeedbackKind::Success);
    runDetached(_loadFinalReportData(), "FINAL REPORT LOAD ERROR:");
}

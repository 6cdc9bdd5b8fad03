/*
 * Turns sales and report rows into a one-page PDF as wide as the receipt roll, then hands it to
 * the platform's messenger for printing or saving. The public operations read the shop's settings,
 * pick the paper and call _buildDoc, which awaits the shop profile and the fonts before the
 * synchronous _layout. There a Composer stacks text cells and rules downwards in points, and the
 * page height follows from where it stops. PrintDoc::toPdf paints those same laid-out cells, so
 * nothing is wrapped a second time. Printing passes through _dispatch, which chooses between the
 * named printer, the dialog and giving up quietly.
 */
#include "services/print_service.h"

#include "services/asset_bundle.h"
#include "services/database_helper.h"
#include "services/errors.h"
#include "messenger.h"
#include "services/money.h"
#include "services/session_service.h"
#include "services/store_values.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <cmath>
#include <vector>

#ifndef TAVLO_MAKER_URL
// A build may define its own value, but it must be a quoted string literal, because the text is
// passed to QStringLiteral.
#define TAVLO_MAKER_URL "www.tavlopos.com"
#endif

// ---- ReceiptPaper ----

ReceiptPaper ReceiptPaper::mm80()
{
    return {QStringLiteral("80mm"), QStringLiteral("80 mm"), 80.0};
}

ReceiptPaper ReceiptPaper::mm57()
{
    return {QStringLiteral("57mm"), QStringLiteral("57 mm"), 57.0};
}

QList<ReceiptPaper> ReceiptPaper::all()
{
    return {mm80(), mm57()};
}

ReceiptPaper ReceiptPaper::byKey(const QString& key)
{
    // Only the first two characters count, so "57mm" and "57 mm" both give the narrow roll. An
    // empty or unknown key, as from a shop without settings, falls back to 80 mm.
    return key.startsWith(QLatin1String("57")) ? mm57() : mm80();
}

// ---- the laid-out document ----

namespace {

// 25.4 mm make 72 points, so 80 mm paper is about 226.8 pt wide.
constexpr double pointsPerMm = 72.0 / 25.4;
// Layout and painting share one resolution, so the text laid out for measuring is the text drawn.
constexpr int resolution = 1200;
// 1200 / 72 is about 16.67 device units per point. Sizes kept in PrintDoc are points; only text
// layouts and painter calls use device units, so each crossing multiplies or divides by this
// factor.
constexpr double devicePerPoint = resolution / 72.0;

// A paint device that only answers the resolution: fonts resolved against it measure exactly as
// they will on the PDF writer.
class LayoutDevice final : public QPaintDevice
{
public:
    // Without an engine nothing can be painted here; the device serves only to resolve fonts.
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return resolution;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt reads this metric as a fixed-point ratio, so the plain 1 of the case above would
            // come out as a ratio near zero.
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }
};

const QPaintDevice& layoutDevice()
{
    // One instance lives until the program ends, so the address given to fonts stays valid.
    static const LayoutDevice device;
    return device;
}

struct Cell
{
    // QTextLayout cannot be copied, so a Cell can only be moved, and the vector that holds the
    // cells moves them as it grows.
    std::unique_ptr<QTextLayout> layout; // in device units, lines from (0, 0)
    PrintDoc::Text info;                 // in points
};

struct Rule
{
    QRectF rect; // in points
    bool dashed = false;
};

} // namespace

// The finished page: Composer appends cells and rules, while _layout sets the width and margin
// first and the height last.
struct PrintDoc::Impl
{
    double widthPt = 0;
    double heightPt = 0;
    double marginPt = 0;
    std::vector<Cell> cells;
    std::vector<Rule> rules;
};

PrintDoc::PrintDoc() : _d(std::make_unique<Impl>()) {}
// The special members are defaulted here, after Impl is complete, since destroying it needs its
// full definition. A moved-from document has no Impl left, so it may only be assigned to or
// destroyed.
PrintDoc::PrintDoc(PrintDoc&&) noexcept = default;
PrintDoc& PrintDoc::operator=(PrintDoc&&) noexcept = default;
PrintDoc::~PrintDoc() = default;

double PrintDoc::widthPt() const
{
    return _d->widthPt;
}

double PrintDoc::heightPt() const
{
    return _d->heightPt;
}

double PrintDoc::marginPt() const
{
    return _d->marginPt;
}

// Copies the descriptions in the order the cells were placed, with rectangles in points from the
// page's top left corner.
QList<PrintDoc::Text> PrintDoc::texts() const
{
    QList<Text> texts;
    texts.reserve(static_cast<qsizetype>(_d->cells.size()));
    for (const auto& cell : _d->cells)
        texts.append(cell.info);
    return texts;
}

QByteArray PrintDoc::toPdf(const QString& title) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block makes the painter and then the writer go away before the bytes are
        // returned, so the PDF is complete and the buffer is no longer written to.
        QPdfWriter writer(&buffer);
        writer.setResolution(resolution);
        writer.setCreator(QStringLiteral("TavloPOS"));
        writer.setTitle(title);
        // ExactMatch: a roll is no standard paper and must not be snapped to one.
        writer.setPageLayout(QPageLayout(
            QPageSize(QSizeF(_d->widthPt, _d->heightPt), QPageSize::Point, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter(&writer);
        // A painter that could not start on the writer would draw nothing, so this ends in an
        // AppError instead of an empty document.
        if (!painter.isActive())
            throw AppError(QStringLiteral("The PDF document could not be written"));
        for (const auto& rule : _d->rules) {
            const QRectF r(rule.rect.topLeft() * devicePerPoint, rule.rect.size() * devicePerPoint);
            if (!rule.dashed) {
                painter.fillRect(r, Qt::black);
                continue;
            }
            // Dashes of 3 pt with gaps of 3 pt.
            const double dash = 3.0 * devicePerPoint;
            // The last dash is cut at the right edge. On 57 mm paper the line is about 150.24 pt
            // long, so 25 steps of 6 pt reach 150 and the 26th dash is only 0.24 pt wide.
            for (double x = r.left(); x < r.right(); x += 2 * dash)
                painter.fillRect(QRectF(x, r.top(), std::min(dash, r.right() - x), r.height()), Qt::black);
        }
        painter.setPen(Qt::black);
        for (const auto& cell : _d->cells)
            cell.layout->draw(&painter, cell.info.rect.topLeft() * devicePerPoint);
        // Ending the painter finishes the document while the writer and its buffer still exist.
        painter.end();
    }
    return bytes;
}

namespace {

// Stacks the elements of the page from the top, in points.
class Composer
{
public:
    // Width and margin are read once, here, so they must be set in the document beforehand. The
    // document and theme are held by reference and must outlive the composer.
    Composer(PrintDoc::Impl& doc, const PrintTheme& theme, double scale)
        : _doc(doc), _theme(theme), _scale(scale), _left(doc.marginPt),
          _width(doc.widthPt - 2 * doc.marginPt), _y(doc.marginPt)
    {
    }

    double y() const { return _y; }

    // Gaps, pads and rules are not multiplied by the scale; only font sizes shrink on narrow
    // paper.
    void gap(double pt) { _y += pt; }

    // A line across the full width, centred in a band of 6 pt.
    void rule(double thickness, bool dashed = false)
    {
        // With _y at 100 and a thickness of 0.8 the line fills 102.6 to 103.4, and the next
        // element starts at 106.
        _doc.rules.push_back({QRectF(_left, _y + 3.0 - thickness / 2, _width, thickness), dashed});
        _y += 6.0;
    }

    void text(const QString& text, double size, bool bold, Qt::Alignment alignment)
    {
        _y += place(text, size, bold, alignment, _left, _y, _width);
    }

    // Label on the left, value right-aligned at the right edge, both centred vertically.
    void labelValue(const QString& label, const QString& value, bool labelBold, double size, double pad)
    {
        constexpr double spacing = 4.0;
        const QFont labelFont = font(size, labelBold);
        // The font is resolved for the layout device, so its advance is in device units and is
        // brought back to points to compare with _width.
        const double labelNatural = QFontMetricsF(labelFont).horizontalAdvance(label) / devicePerPoint;
        // The value takes what it needs, but leaves the label at least half the width.
        const double valueMax = std::max(1.0, _width - spacing - std::min(labelNatural, _width / 2));
        const double top = _y + pad;
        // The value is laid out first because the label gets whatever the value really leaves. In
        // the example a value 30 wide gives the label 150 - 4 - 30 = 116, so its 100 fit on one
        // line although only 75 were reserved.
        auto valueCell = layout(value, size, true, Qt::AlignRight, valueMax);
        const double valueWidth = std::min(valueMax, naturalWidth(*valueCell.layout));
        const double labelWidth = std::max(1.0, _width - spacing - valueWidth);
        auto labelCell = layout(label, size, labelBold, Qt::AlignLeft, labelWidth);
        const double height = std::max(labelCell.info.rect.height(), valueCell.info.rect.height());
        // The lower of the two cells is shifted down by half the difference in height, so a
        // one-line value sits beside the middle of a wrapped label.
        labelCell.info.rect.moveTopLeft({_left, top + (height - labelCell.info.rect.height()) / 2});
        // The cell starts valueMax, not valueWidth, before the right edge: its lines were
        // right-aligned within valueMax and would otherwise run past the edge.
        valueCell.info.rect.moveTopLeft(
            {_left + _width - valueMax, top + (height - valueCell.info.rect.height()) / 2});
        _doc.cells.push_back(std::move(labelCell));
        _doc.cells.push_back(std::move(valueCell));
        _y = top + height + pad;
    }

    // Three columns sharing the width 5 : 2 : 3, aligned at their tops.
    void threeColumns(const QString& first, const QString& second, const QString& third, double size,
                      double pad)
    {
        const double top = _y + pad;
        // The last column takes the remainder, so the three widths add up to _width without a
        // rounding gap.
        const double w1 = _width * 5 / 10, w2 = _width * 2 / 10, w3 = _width - w1 - w2;
        double height = place(first, size, false, Qt::AlignLeft, _left, top, w1);
        height = std::max(height, place(second, size, false, Qt::AlignHCenter, _left + w1, top, w2));
        height = std::max(height, place(third, size, true, Qt::AlignRight, _left + w1 + w2, top, w3));
        // place() leaves _y alone, which lets all three columns share one top; the next element
        // then starts below the tallest of them.
        _y = top + height + pad;
    }

private:
    QFont font(double size, bool bold) const
    {
        QFont f;
        // The first family is the base font and the later ones are tried for characters it lacks,
        // so their order matters.
        f.setFamilies(_theme.families);
        f.setPointSizeF(size * _scale);
        f.setBold(bold);
        // Hinting would fit glyph widths to a pixel grid; without it they stay proportional to the
        // font size.
        f.setHintingPreference(QFont::PreferNoHinting);
        // Binds the font to the layout device, so its point size is turned into units at 1200 dpi
        // and not at the screen's resolution.
        return QFont(f, &layoutDevice());
    }

    Cell layout(const QString& text, double size, bool bold, Qt::Alignment alignment, double widthPt) const
    {
        Cell cell;
        cell.layout = std::make_unique<QTextLayout>(text, font(size, bold));
        QTextOption option(alignment);
        // A word longer than the column, such as a long invoice number, is broken inside instead
        // of running over its neighbour.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // A fixed direction keeps AlignLeft on the left and AlignRight on the right even when the
        // text starts in a right-to-left script.
        option.setTextDirection(Qt::LeftToRight);
        cell.layout->setTextOption(option);
        // Keeps the shaped glyphs after layout ends, so drawing does not have to shape the text
        // again.
        cell.layout->setCacheEnabled(true);
        double height = 0;
        cell.layout->beginLayout();
        // createLine() answers an invalid line once the text is used up. The width must be set
        // before the height is read, because setting it is what breaks the line and decides which
        // fonts it holds.
        for (QTextLine line = cell.layout->createLine(); line.isValid(); line = cell.layout->createLine()) {
            line.setLineWidth(widthPt * devicePerPoint);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        cell.layout->endLayout();
        // The size recorded is the scaled one, and the rectangle stays at (0, 0) until the caller
        // moves it into place.
        cell.info = {text, size * _scale, bold, alignment, QRectF(0, 0, widthPt, height / devicePerPoint)};
        return cell;
    }

    // The width of the widest line as wrapped, in points; for a text of several lines this is not
    // the length it would have on one.
    static double naturalWidth(const QTextLayout& layout)
    {
        double width = 0;
        for (int i = 0; i < layout.lineCount(); ++i)
            width = std::max(width, layout.lineAt(i).naturalTextWidth());
        return width / devicePerPoint;
    }

    // Lays a text out in a column and keeps it; answers its height.
    double place(const QString& text, double size, bool bold, Qt::Alignment alignment, double x, double top,
                 double widthPt)
    {
        auto cell = layout(text, size, bold, alignment, widthPt);
        cell.info.rect.moveTopLeft({x, top});
        const double height = cell.info.rect.height();
        _doc.cells.push_back(std::move(cell));
        return height;
    }

    PrintDoc::Impl& _doc;
    const PrintTheme& _theme;
    double _scale;
    double _left;
    double _width;
    double _y;
};

QString trimmed(const QVariantMap& row, const char* key)
{
    // A missing key or a null value gives an empty string, so callers need only one test for
    // "nothing to show".
    return row.value(QLatin1String(key)).toString().trimmed();
}

} // namespace

PrintDoc PrintService::_layout(const ReceiptPaper& paper, const QList<PrintRow>& rows,
                               const QVariantMap& profile, const QString& subtitle,
                               const QList<PrintRow>& summaryRows, const QString& title,
                               const QString& printedBy, const QDateTime& printTime, const PrintTheme& theme)
{
    const bool wide = paper.widthMm >= 80.0;
    // On narrow paper an 8 pt text is set in 8 * 0.88 = 7.04 pt.
    const double s = wide ? 1.0 : 0.88;
    PrintDoc doc;
    // Both values must be in place before the Composer below is built, since it derives its column
    // from them.
    doc._d->widthPt = paper.widthMm * pointsPerMm;
    doc._d->marginPt = (wide ? 3.0 : 2.0) * pointsPerMm;

    Composer page(*doc._d, theme, s);
    const QString name = trimmed(profile, "name");
    page.text(name.isEmpty() ? QStringLiteral("TavloPOS") : name, 14, true, Qt::AlignHCenter);
    const QString address = _composeAddress(profile);
    if (!address.isEmpty())
        page.text(address, 8, false, Qt::AlignHCenter);
    const QString phone = trimmed(profile, "phone_number");
    if (!phone.isEmpty())
        page.text(QStringLiteral("Tel: ") + phone, 8, false, Qt::AlignHCenter);
    page.gap(3);
    page.rule(0.8);
    page.text(title, 11, true, Qt::AlignHCenter);
    if (!subtitle.isEmpty())
        page.text(subtitle, 8, false, Qt::AlignHCenter);
    page.gap(3);
    if (!printedBy.isEmpty())
        page.text(QStringLiteral("Printed by: ") + printedBy, 7, false, Qt::AlignLeft);
    page.text(QStringLiteral("Print time: ") + _fmtDateTime(printTime), 7, false, Qt::AlignLeft);
    page.rule(0.5, true);

    // The number of cells decides the look: one is a heading, two are label and value, three or
    // more are columns. Cells after the third are not printed, and an empty row leaves no trace.
    for (const auto& row : rows) {
        if (row.size() == 1) {
            page.gap(5);
            page.text(row[0], 9, true, Qt::AlignLeft);
            page.gap(2);
        } else if (row.size() == 2) {
            page.labelValue(row[0], row[1], false, 8, 1.5);
        } else if (row.size() >= 3) {
            page.threeColumns(row[0], row[1], row[2], 8, 1.5);
        }
    }

    if (!summaryRows.isEmpty()) {
        page.gap(4);
        page.rule(0.8);
        page.text(QStringLiteral("--- SUMMARY ---"), 9, true, Qt::AlignHCenter);
        page.gap(2);
        // value() answers an empty string for a missing cell, so a summary row with fewer than two
        // cells is still laid out.
        for (const auto& row : summaryRows)
            page.labelValue(row.value(0), row.value(1), true, 8.5, 1.5);
    }

    page.gap(4);
    page.rule(0.5);
    const QString message = trimmed(profile, "receipt_message");
    page.text(message.isEmpty() ? QStringLiteral("Thank you for shopping with us!") : message, 8, false,
              Qt::AlignHCenter);
    page.gap(3);
    page.text(QStringLiteral(TAVLO_MAKER_URL), 6, false, Qt::AlignHCenter);
    page.gap(6);

    // The page's height is whole points (the PDF writer rounds its media box), never cutting the end.
    doc._d->heightPt = std::ceil(page.y() + doc._d->marginPt);
    return doc;
}

QString PrintService::_fmtDateTime(const QDateTime& time)
{
    return time.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString PrintService::_composeAddress(const QVariantMap& profile)
{
    QStringList parts;
    // The order of the keys is the order on paper. Blank parts are left out before joining, so a
    // street and a city alone give "street, city" without doubled commas.
    for (const char* key : {"street_name", "district", "city", "postal_code", "country"}) {
        const QString part = trimmed(profile, key);
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

QString PrintService::_pdfFileName(const QString& title, qint64 msecsSinceEpoch)
{
    QString name;
    name.reserve(title.size());
    for (const QChar c : title) {
        // Only ASCII letters, digits, "_" and "-" survive; every other UTF-16 unit becomes "_", so
        // "Sale #12" starts the name as "Sale__12". Titles that end up alike are told apart by the
        // milliseconds.
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
                          c == QLatin1Char('-');
        name.append(keep ? c : QLatin1Char('_'));
    }
    return name + QLatin1Char('_') + QString::number(msecsSinceEpoch) + QStringLiteral(".pdf");
}

// ---- fonts ----

namespace {

// Registers a font asset with the font database; the family it brings, or none.
std::optional<QString> registerFont(const QString& key)
{
    try {
        // A font that cannot be read gives a negative id and a missing asset throws
        // FileNotFoundError; both end as none. Other exceptions pass through to the caller.
        const int id = QFontDatabase::addApplicationFontFromData(AssetBundle::load(key));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty())
            return std::nullopt;
        return families.first();
    } catch (const FileNotFoundError&) {
        return std::nullopt;
    }
}

std::optional<PrintTheme>& storedTheme()
{
    // Shared by all documents and empty until _loadTheme has finished once.
    static std::optional<PrintTheme> theme;
    return theme;
}

} // namespace

QCoro::Task<PrintTheme> PrintService::_loadTheme()
{
    // Everything below runs without suspending, so a second document asked for meanwhile cannot
    // find the theme half-built.
    // A copy: QCoro 0.8 moves from a non-const lvalue handed to co_return.
    if (storedTheme())
        co_return PrintTheme(*storedTheme());

    PrintTheme theme;
    // Helvetica's metric twin, embedded like every other font of the document.
    const auto base = registerFont(QStringLiteral("assets/fonts/LiberationSans-Regular.ttf"));
    // The result is not needed: the family name comes from the regular face, and the bold one only
    // has to be known to the font database for setBold() to find it.
    registerFont(QStringLiteral("assets/fonts/LiberationSans-Bold.ttf"));
    // When the asset is missing, the bare name leaves the choice of a base font to the system.
    theme.families.append(base.value_or(QStringLiteral("Helvetica")));

    // One fallback family per script; a missing bold face is drawn from the regular one.
    for (const char* script : {"NotoSansBengali", "NotoSansDevanagari", "NotoSansArabic", "NotoSans"}) {
        const QString stem = QStringLiteral("assets/fonts/") + QLatin1String(script);
        const auto regular = registerFont(stem + QStringLiteral("-Regular.ttf"));
        // Without its regular face a script is skipped altogether and its bold face is not looked
        // for.
        if (!regular)
            continue;
        registerFont(stem + QStringLiteral("-Bold.ttf"));
        theme.families.append(*regular);
    }
    // Stored only when complete, so an exception on the way leaves it empty and the next document
    // tries again.
    storedTheme() = theme;
    co_return theme;
}

// ---- receipts ----

namespace {

QString amountOf(const QVariantMap& row, const char* key)
{
    return Money::amount(row.value(QLatin1String(key)).toDouble(), 2);
}

// Stored dates are local ISO-8601 text, with a "T" or a blank between date and time.
QDateTime readLocalDateTime(const QString& text)
{
    QString iso = cutToMilliseconds(text.trimmed());
    // A date such as yyyy-MM-dd takes indexes 0 to 9, so the separator is at 10; the size test
    // keeps a date without a time from being read past its end.
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // Text that carries "Z" or an offset is converted to local time; text without one is already
    // taken as local.
    if (time.isValid() && time.timeSpec() != Qt::LocalTime)
        time = time.toLocalTime();
    return time;
}

} // namespace

PrintService::Receipt PrintService::_receipt(const QVariantMap& sale, const QList<QVariantMap>& items,
                                             const QDateTime& now)
{
    Receipt receipt;
    const QString invoiceNumber = sale.value(QStringLiteral("invoice_number")).toString();
    // A sale without an invoice number is named after its id, so id 42 gives "SALE-42". The same
    // text later names the print job.
    receipt.invoice = invoiceNumber.isEmpty()
                          ? QStringLiteral("SALE-") + sale.value(QStringLiteral("id")).toString()
                          : invoiceNumber;
    QDateTime date = readLocalDateTime(sale.value(QStringLiteral("sale_date")).toString());
    // A missing or unreadable sale date is replaced by the time of printing, so the line is never
    // blank.
    if (!date.isValid())
        date = now;

    // The single cell "Items" becomes a heading in _layout, and the three-cell rows appended below
    // it become the item columns.
    receipt.rows = {
        {QStringLiteral("Invoice"), receipt.invoice},
        {QStringLiteral("Date"), _fmtDateTime(date)},
        {QStringLiteral("Customer"), sale.value(QStringLiteral("customer_name")).toString()},
        {QStringLiteral("Cashier"), sale.value(QStringLiteral("username")).toString()},
        {QStringLiteral("Items")},
    };
    for (const auto& item : items)
        receipt.rows.append({item.value(QStringLiteral("product_name")).toString(),
                             item.value(QStringLiteral("quantity")).toString(),
                             amountOf(item, "line_total")});

    // Missing, null and unreadable values convert to 0, so their lines are left out, as are
    // negative ones. Subtotal and TOTAL do not pass this test and are printed even when zero.
    auto positive = [&](const char* key) { return sale.value(QLatin1String(key)).toDouble() > 0; };
    receipt.summaryRows.append({QStringLiteral("Subtotal"), amountOf(sale, "subtotal")});
    if (positive("discount"))
        receipt.summaryRows.append({QStringLiteral("Discount"), amountOf(sale, "discount")});
    if (positive("tax"))
        receipt.summaryRows.append({QStringLiteral("Tax"), amountOf(sale, "tax")});
    receipt.summaryRows.append({QStringLiteral("TOTAL"), amountOf(sale, "total")});
    if (positive("cash_amount"))
        receipt.summaryRows.append({QStringLiteral("Cash"), amountOf(sale, "cash_amount")});
    if (positive("card_amount"))
        receipt.summaryRows.append({QStringLiteral("Card"), amountOf(sale, "card_amount")});
    if (positive("due_amount"))
        receipt.summaryRows.append({QStringLiteral("Due"), amountOf(sale, "due_amount")});
    return receipt;
}

// ---- printing ----

QCoro::Task<QStringList> PrintService::listPrinters()
{
    const QVariant names =
        co_await tavlo::platform::Messenger::instance().invoke(channel, QStringLiteral("listPrinters"), QVariantMap());
    co_return names.toStringList();
}

// Tries the named printer first, then the dialog unless silent. Document and names are taken by
// value because they must outlive the suspensions.
QCoro::Task<PrintService::Outcome> PrintService::_dispatch(PrintDoc doc, QString printerName, QString jobName,
                                                           bool silent)
{
    // Arguments are built as named maps: g++ 12 mis-compiles braced lists inside coroutines.
    auto& messenger = tavlo::platform::Messenger::instance();
    if (!printerName.isEmpty()) {
        // Exactly that name, case and blanks included: the print system itself would take
        // "receipt" for "Receipt", but the setting names one printer.
        const QStringList printers =
            (co_await messenger.invoke(channel, QStringLiteral("listPrinters"), QVariantMap()))
                .toStringList();
        if (printers.contains(printerName, Qt::CaseSensitive)) {
            QVariantMap job;
            job.insert(QStringLiteral("printer"), printerName);
            job.insert(QStringLiteral("bytes"), doc.toPdf(jobName));
            job.insert(QStringLiteral("name"), jobName);
            const QVariant queued = co_await messenger.invoke(channel, QStringLiteral("printPdf"), job);
            // A refusal by the named printer is an error and does not fall through to the dialog.
            if (!queued.toBool())
                throw AppError(QStringLiteral("Printing on %1 failed").arg(printerName));
            co_return Outcome::Printed;
        }
    }
    // Reached when no printer is set or the named one is not in the list; a silent job ends here
    // without opening a dialog.
    if (silent)
        co_return Outcome::NotPrinted;
    QVariantMap job;
    job.insert(QStringLiteral("bytes"), doc.toPdf(jobName));
    job.insert(QStringLiteral("name"), jobName);
    const QString answer =
        (co_await messenger.invoke(channel, QStringLiteral("printDialog"), job)).toString();
    if (answer == QLatin1String("printed"))
        co_return Outcome::Printed;
    if (answer == QLatin1String("cancelled"))
        co_return Outcome::Cancelled;
    // Any other answer, an empty one included, counts as a failure and is quoted in the message.
    throw AppError(QStringLiteral("The print dialog failed: %1").arg(answer));
}

// ---- documents of the shop ----

namespace {

// A shop without a settings row yields an empty map, which callers read as 80 mm paper and no
// printer.
QCoro::Task<QVariantMap> settingsRow(QString shopId)
{
    co_return (co_await DatabaseHelper::instance().getAppSettings(shopId)).value_or(QVariantMap());
}

} // namespace

QCoro::Task<PrintDoc> PrintService::_buildDoc(ReceiptPaper paper, QList<PrintRow> rows, QString shopId,
                                              QString subtitle, QList<PrintRow> summaryRows, QString title,
                                              QString printedBy)
{
    // Without a stored profile the map is empty, and _layout falls back to its default name and
    // closing message and omits address and phone.
    const QVariantMap profile =
        (co_await DatabaseHelper::instance().getShopInfo(shopId)).value_or(QVariantMap());
    const PrintTheme theme = co_await _loadTheme();
    // An empty printedBy means the user logged in at this moment, after the awaits above.
    const QString name = printedBy.isEmpty() ? SessionService::currentUsername : printedBy;
    co_return _layout(paper, rows, profile, subtitle, summaryRows, title, name, QDateTime::currentDateTime(),
                      theme);
}

QCoro::Task<bool> PrintService::printReceipt(QList<PrintRow> rows, QString shopId, QString subtitle,
                                             QString title, QList<PrintRow> summaryRows)
{
    const QVariantMap settings = co_await settingsRow(shopId);
    const ReceiptPaper paper = ReceiptPaper::byKey(settings.value(QStringLiteral("paper_size")).toString());
    PrintDoc doc = co_await _buildDoc(paper, rows, shopId, subtitle, summaryRows, title);
    const Outcome outcome = co_await _dispatch(
        std::move(doc), settings.value(QStringLiteral("printer_name")).toString(), title, false);
    // A cancelled dialog gives false here, whereas printSaleReceipt answers true for it.
    co_return outcome == Outcome::Printed;
}

QCoro::Task<> PrintService::savePdf(QList<PrintRow> rows, QString shopId, QString subtitle,
                                    QList<PrintRow> summaryRows, QString title)
{
    // Saving uses the same settings and layout as printing, so the file has the shop's paper
    // width; the printer name plays no part.
    const QVariantMap settings = co_await settingsRow(shopId);
    const ReceiptPaper paper = ReceiptPaper::byKey(settings.value(QStringLiteral("paper_size")).toString());
    const PrintDoc doc = co_await _buildDoc(paper, rows, shopId, subtitle, summaryRows, title);
    QVariantMap file;
    file.insert(QStringLiteral("bytes"), doc.toPdf(title));
    file.insert(QStringLiteral("fileName"), _pdfFileName(title, QDateTime::currentMSecsSinceEpoch()));
    // A cancelled save dialog is no error; the saved path is not needed here.
    co_await tavlo::platform::Messenger::instance().invoke(channel, QStringLiteral("savePdf"), file);
}

QCoro::Task<bool> PrintService::printSaleReceipt(QVariantMap sale, QString shopId,
                                                 std::optional<QList<QVariantMap>> items, bool silentOnly)
{
    const QVariantMap settings = co_await settingsRow(shopId);
    // Only an absent list is loaded from the database; an empty one is taken as given and prints
    // no item rows.
    if (!items)
        items =
            co_await DatabaseHelper::instance().getSaleItems(sale.value(QStringLiteral("id")).toLongLong());
    const Receipt receipt = _receipt(sale, *items, QDateTime::currentDateTime());
    const ReceiptPaper paper = ReceiptPaper::byKey(settings.value(QStringLiteral("paper_size")).toString());
    PrintDoc doc =
        co_await _buildDoc(paper, receipt.rows, shopId, QString(), receipt.summaryRows,
                           QStringLiteral("RECEIPT"), sale.value(QStringLiteral("username")).toString());
    const Outcome outcome =
        co_await _dispatch(std::move(doc), settings.value(QStringLiteral("printer_name")).toString(),
                           receipt.invoice, silentOnly);
    // _dispatch answers NotPrinted only for silent jobs, so false means that silentOnly was set
    // and no matching printer was found. A cancelled dialog still gives true.
    co_return outcome != Outcome::NotPrinted;
}

QCoro::Task<> PrintService::autoPrintSale(qint64 saleId, QString shopId)
{
    // Runs on beside the cashier's next steps; whatever goes wrong is dropped without a word.
    try {
        const QVariantMap settings = co_await settingsRow(shopId);
        const QVariant autoPrint = settings.value(QStringLiteral("auto_print"));
        // A missing or null setting counts as on. Text that is no number converts to 0 and so
        // counts as off.
        if ((autoPrint.isNull() ? 1 : autoPrint.toLongLong()) != 1)
            co_return;
        // Stops before the sale is loaded, since a silent job without a printer name could not
        // print anyway.
        if (settings.value(QStringLiteral("printer_name")).toString().isEmpty())
            co_return;
        const auto sale = co_await DatabaseHelper::instance().getSaleById(saleId);
        if (!sale)
            co_return;
        // No items are passed, so printSaleReceipt loads them; the final true keeps a dialog from
        // opening when the printer is not in the list.
        co_await printSaleReceipt(*sale, shopId, std::nullopt, true);
    } catch (...) {
    }
}

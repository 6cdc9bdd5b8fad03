// The data store on a large shop: 100,000 products, 10,000 customers, 1,000,000 sales with
// 3,000,000 lines over two years. Each store operation runs next to a baseline that issues the same
// statements through bare, cached SQLite statements on a second connection to the same file, so the
// ratio is what the store itself costs (its thread hop, statement preparation, row maps, checks).
// The reporting screen's sales tab and the dashboard's ten questions run the same way.
// The query plans of the period and customer questions are printed first.
//
// Run: build/bench/store_bench [--benchmark_filter=...] (configure with -DTAVLO_BUILD_BENCH=ON).
// TAVLO_BENCH_SALES scales the shop down for a quick look (the number of sales; the other tables
// scale with it). Generating the full shop takes a few minutes; TAVLO_BENCH_CACHE=/tmp/tavlo-bench
// keeps it for the next runs of the same day.
//
// The scaling points of saveSale (its cost must not grow with the sales already made):
//     for n in 10000 100000 1000000; do
//         TAVLO_BENCH_SALES=$n build/bench/store_bench --benchmark_filter=saveSale; done

#include "await.h"
#include "services/app_paths.h"
#include "services/database_helper.h"
#include "services/session_service.h"
#include "services/sync_schema.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The shop's identifier exists three times: here for the store's calls, as a C string for the bare
// statements, and spelled out in the SQL text of generate(). All three must stay equal, or the
// bare side would count rows of a shop that holds none.
const QString kShop = QStringLiteral("BENCH");
// A literal lives as long as the program, so it can be bound with SQLITE_STATIC: SQLite keeps the
// pointer and copies nothing.
const char* const kShopUtf8 = "BENCH";

// Row counts of the generated shop. main() scales most of them by the wanted number of sales;
// linesPerSale, categories and days keep their values, so a smaller shop has its sales spread more
// thinly over the same two years.
struct Shape
{
    qint64 sales = 1'000'000;
    qint64 linesPerSale = 3;
    qint64 products = 100'000;
    qint64 customers = 10'000;
    qint64 categories = 200;
    qint64 days = 730;
    qint64 refunds = 20'000;
    qint64 payments = 30'000;
    qint64 expenses = 10'000;
    qint64 purchases = 20'000;
};

// ---- Bare SQLite ----

class Bare
{
public:
    // Opens the file without the create flag, so the store must have made it already; a missing
    // file throws here instead of leaving an empty database behind.
    explicit Bare(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("open");
        // The store writes to the same file on its own connection. A lock it holds makes this
        // connection wait up to five seconds before a statement fails as busy.
        sqlite3_busy_timeout(_db, 5000);
        // This setting belongs to the connection and not to the file, so it has to be given here.
        // With it a commit waits until its data is synced to disk, a cost that is part of what
        // BM_saveSale_bare measures.
        exec("PRAGMA synchronous=FULL");
    }
    // Statements go before the connection: sqlite3_close_v2 would otherwise keep the connection
    // alive until the last of them was finalized.
    ~Bare()
    {
        for (auto& [sql, stmt] : _cache)
            sqlite3_finalize(stmt);
        sqlite3_close_v2(_db);
    }
    // The object owns a raw connection and raw statements; a copy would finalize and close them a
    // second time.
    Bare(const Bare&) = delete;
    Bare& operator=(const Bare&) = delete;

    sqlite3* handle() const { return _db; }

    // Runs SQL that takes no parameters and gives no rows to read, such as BEGIN and COMMIT. The
    // text is compiled anew on each call, unlike that of statement().
    void exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // SQLite allocated the message, so it is copied into a string first and then given
            // back with sqlite3_free before the throw.
            const std::string message = error ? error : "exec";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }

    // A cached statement, reset and ready for binding.
    sqlite3_stmt* statement(const std::string& sql)
    {
        // The whole SQL text is the key, so equal text gives back the same statement object. The
        // cache keeps ownership: callers must not finalize it, and asking for the same text again
        // ends whatever was still being read from it.
        auto found = _cache.find(sql);
        if (found == _cache.end()) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(_db));
            found = _cache.emplace(sql, stmt).first;
        }
        // The order matters: binding to a statement that is still in the middle of its rows is
        // refused as misuse. Clearing sets every parameter to NULL, so nothing of the previous
        // call leaks into this one when a caller binds fewer values.
        sqlite3_reset(found->second);
        sqlite3_clear_bindings(found->second);
        return found->second;
    }

    // Steps through every row and touches every column the way a reader would.
    qint64 readAll(sqlite3_stmt* stmt)
    {
        // The sum has no meaning of its own; it gives each value read a use, and callers hand it
        // to DoNotOptimize so the reads cannot be dropped. A row of 7, 12.5, 'abc' and NULL adds 7
        // + 12 + 3 + 0 = 22.
        qint64 touched = 0;
        while (step(stmt)) {
            const int n = sqlite3_column_count(stmt);
            for (int i = 0; i < n; ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    touched += sqlite3_column_int64(stmt, i);
                    break;
                case SQLITE_FLOAT:
                    touched += static_cast<qint64>(sqlite3_column_double(stmt, i));
                    break;
                case SQLITE_TEXT:
                    touched += sqlite3_column_bytes(stmt, i);
                    break;
                default:
                    break;
                }
            }
        }
        return touched;
    }

    // True while there is a row to read, false once the statement has finished. Any other result
    // throws, including a lock still held after the busy timeout, so a failed statement cannot
    // pass for an empty one.
    bool step(sqlite3_stmt* stmt)
    {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw std::runtime_error(sqlite3_errmsg(_db));
    }

    // For statements run for their effect: steps to the end and drops any rows. Parameters must be
    // bound before.
    void run(sqlite3_stmt* stmt)
    {
        while (step(stmt)) {
        }
    }

private:
    sqlite3* _db = nullptr;
    std::map<std::string, sqlite3_stmt*> _cache;
};

// SQLITE_TRANSIENT makes SQLite copy the bytes at once, so callers may pass temporaries, as the
// generator does with its random stamps. With SQLITE_STATIC those would dangle before the step.
void bindText(sqlite3_stmt* stmt, int index, const QByteArray& text)
{
    sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Every field has a fixed width, from the year down to the milliseconds, so comparing two stamps
// as text orders them by time. The BETWEEN conditions and the ORDER BY on date columns in the bare
// statements rest on that.
QByteArray isoText(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")).toUtf8();
}

// ---- The generated shop ----

struct Shop
{
    // The counts must be final before describe() or generate() runs, since both size their work by
    // them.
    Shape shape;
    QDateTime firstDay;   // 00:00 of the first day with sales
    QDate sampleDay;      // a day in the middle
    QString devicePrefix; // this device's invoice part: its identifier's first four characters
    // Indexed by product id minus one, because ids start at 1.
    std::vector<QByteArray> barcodes;
};

// Stored in sync_meta by generate(), and the source of the invoice prefix "B3C4". The generated
// numbers and those BM_saveSale_bare makes from the stored identifier therefore belong to one
// series.
const QString kDeviceId = QStringLiteral("b3c4d5e6f708192a3b4c5d6e7f809102");

// What the runs need to know of the shop besides its file.
void describe(Shop& shop)
{
    // Everything here follows from the shape and the fixed identifier alone, so a run on a kept
    // copy of the file rebuilds it without reading the database.
    shop.devicePrefix = kDeviceId.left(4).toUpper();
    shop.barcodes.clear();
    shop.barcodes.reserve(static_cast<size_t>(shop.shape.products));
    // A formula instead of random numbers: product 1 gets 200000007919 and product 2 gets
    // 200000015838. No two ids share a code, and with 100,000 products all of them keep twelve
    // digits.
    for (qint64 id = 1; id <= shop.shape.products; ++id)
        shop.barcodes.push_back(QByteArray::number(200'000'000'000 + id * 7919));
}

// Writes the shop with bare statements and tracking switched off, every row marked as sent, as a
// shop looks after its first full sync.
void generate(Connection& connection, Shop& shop)
{
    // Works directly on the store's own connection, so it must run as a job on the database
    // thread, as main() arranges.
    sqlite3* db = connection.handle();
    const Shape& s = shop.shape;
    // A fixed seed repeats the same draws for the same shape. All tables take from this one
    // generator in turn, so adding, removing or moving a draw changes every value generated after
    // it.
    std::mt19937_64 random(20250610);
    // Both ends are included: uniform(0, 3) gives one of four values. The array indexes and the
    // odds further down count on this.
    auto uniform = [&](qint64 low, qint64 high) {
        return std::uniform_int_distribution<qint64>(low, high)(random);
    };
    // The caller owns the statement; the ones made here are finalized together after the last
    // table is filled.
    auto prepare = [&](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        return stmt;
    };
    // Runs one insert and makes the statement ready for the next row. A reset keeps the bound
    // values, so each loop has to bind every parameter again, NULLs included, or the row would
    // inherit the value of the one before.
    auto finish = [&](sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(stmt);
    };

    // One transaction held in memory until it commits: with the default page cache SQLite spills
    // pages into the journal again and again on the way.
    connection.exec(QStringLiteral("PRAGMA cache_size = -1048576"));
    // The flag is raised inside the same transaction as the rows and lowered just before the
    // COMMIT, so no other connection sees it raised, and a generation that never commits leaves no
    // trace of it.
    connection.exec(QStringLiteral("BEGIN IMMEDIATE; UPDATE sync_meta SET applying = 1 WHERE id = 1"));
    connection.execute(QStringLiteral("UPDATE sync_meta SET device_id = ? WHERE id = 1"), {kDeviceId});
    // Has to come before the rows: products take their barcodes from it and sales their invoice
    // prefix.
    describe(shop);

    sqlite3_stmt* category = prepare("INSERT INTO pos_categories (id, shop_id, name, tax_percent, dirty) "
                                     "VALUES (?, 'BENCH', ?, ?, 0)");
    for (qint64 id = 1; id <= s.categories; ++id) {
        sqlite3_bind_int64(category, 1, id);
        bindText(category, 2, QByteArray("Category ") + QByteArray::number(id));
        // Gives four tax rates in turn: 0, 2.5, 5 and 7.5. Category 6 gets 6 % 4 = 2, so 5
        // percent.
        sqlite3_bind_double(category, 3, static_cast<double>(id % 4) * 2.5);
        finish(category);
    }

    // Prices by product id, with slot 0 unused. Sale lines and purchases look their price up here,
    // so they agree with the product row without a query for each.
    std::vector<double> prices(static_cast<size_t>(s.products + 1));
    sqlite3_stmt* product = prepare("INSERT INTO pos_products (id, shop_id, category_id, barcode, "
                                    "name, buying_price, "
                                    "price, stock, dirty) VALUES (?, 'BENCH', ?, ?, ?, ?, ?, ?, 0)");
    // The stock a product starts with is also written as a move of the same amount. The generated
    // sales change neither stock nor moves, so the moves of a product still add up to its stock
    // when generation ends.
    sqlite3_stmt* opening = prepare("INSERT INTO pos_stock_moves (shop_id, product_id, delta, reason, note, "
                                    "created_at, dirty) VALUES ('BENCH', ?, ?, 'initial', 'opening stock', "
                                    "'2023-01-01T00:00:00.000', 0)");
    for (qint64 id = 1; id <= s.products; ++id) {
        // Drawn in cents and divided, which gives 1.00 to 500.00 with two decimals at most.
        const double price = static_cast<double>(uniform(100, 50'000)) / 100.0;
        prices[static_cast<size_t>(id)] = price;
        const qint64 stock = uniform(0, 300);
        const QByteArray& barcode = shop.barcodes[static_cast<size_t>(id - 1)];
        sqlite3_bind_int64(product, 1, id);
        sqlite3_bind_int64(product, 2, uniform(1, s.categories));
        bindText(product, 3, barcode);
        // Padded to six digits, product 42 becomes "Product 000042", so up to 999,999 products the
        // order by name is the order by id. Sale lines build the same text.
        bindText(product, 4, QByteArray("Product ") + QByteArray::number(id).rightJustified(6, '0'));
        sqlite3_bind_double(product, 5, price * 0.7);
        sqlite3_bind_double(product, 6, price);
        sqlite3_bind_int64(product, 7, stock);
        finish(product);
        // An empty shelf gets no opening move: a move of zero would say nothing.
        if (stock != 0) {
            sqlite3_bind_int64(opening, 1, id);
            sqlite3_bind_int64(opening, 2, stock);
            finish(opening);
        }
    }

    sqlite3_stmt* customer = prepare("INSERT INTO pos_customers (id, shop_id, name, mobile, address, dirty) "
                                     "VALUES (?, 'BENCH', ?, ?, NULL, 0)");
    for (qint64 id = 1; id <= s.customers; ++id) {
        sqlite3_bind_int64(customer, 1, id);
        bindText(customer, 2, QByteArray("Customer ") + QByteArray::number(id));
        bindText(customer, 3, QByteArray("017") + QByteArray::number(10'000'000 + id));
        finish(customer);
    }

    sqlite3_stmt* sale = prepare("INSERT INTO pos_sales (id, shop_id, username, customer_id, "
                                 "customer_name, "
                                 "sale_date, invoice_number, subtotal, tax, discount, total, cash_amount, "
                                 "card_amount, due_amount, dirty) VALUES (?, 'BENCH', 'ana', ?, ?, ?, ?, "
                                 "?, 0, 0, ?, "
                                 "?, ?, ?, 0)");
    sqlite3_stmt* line = prepare("INSERT INTO pos_sale_items (sale_id, shop_id, "
                                 "product_id, product_name, price, "
                                 "quantity, line_total, buying_cost, dirty) "
                                 "VALUES (?, 'BENCH', ?, ?, ?, ?, ?, ?, 0)");
    // Each sale gets a time slot of its own. For the full shop, 730 days are 63,072,000,000 ms,
    // and divided by 1,000,000 sales that makes slots of 63,072 ms, about one sale a minute around
    // the clock.
    const qint64 spanMs = s.days * 86'400'000;
    const qint64 stepMs = spanMs / s.sales;
    QString month;
    qint64 running = 0;
    for (qint64 id = 1; id <= s.sales; ++id) {
        // The random part stays within the sale's own slot, so stamps rise with the ids. The
        // monthly invoice count below needs that order: a sale falling back into an earlier month
        // would restart its numbers and repeat invoices.
        const QDateTime when = shop.firstDay.addMSecs((id - 1) * stepMs + uniform(0, stepMs - 1));
        const QByteArray stamp = isoText(when);
        const QString yymm = when.toString(QStringLiteral("yyMM"));
        if (yymm != month) {
            month = yymm;
            running = 0;
        }
        // Gives for example "2506-B3C4-0007": ten characters up to and including the second dash,
        // then the number. Padding does not cut, so past 9,999 sales in a month the number simply
        // grows to five digits, which the full shop reaches with some 41,000 sales a month.
        const QByteArray invoice = (yymm + QLatin1Char('-') + shop.devicePrefix + QLatin1Char('-') +
                                    QString::number(++running).rightJustified(4, QLatin1Char('0')))
                                       .toUtf8();
        double subtotal = 0;
        for (qint64 n = 0; n < s.linesPerSale; ++n) {
            const qint64 productId = uniform(1, s.products);
            const qint64 quantity = uniform(1, 3);
            const double price = prices[static_cast<size_t>(productId)];
            // The lines are written before their sale because the sale row carries their sum; its
            // id is the loop counter and so already known.
            subtotal += price * static_cast<double>(quantity);
            sqlite3_bind_int64(line, 1, id);
            sqlite3_bind_int64(line, 2, productId);
            bindText(line, 3, QByteArray("Product ") + QByteArray::number(productId).rightJustified(6, '0'));
            sqlite3_bind_double(line, 4, price);
            sqlite3_bind_int64(line, 5, quantity);
            sqlite3_bind_double(line, 6, price * static_cast<double>(quantity));
            // The cost of the whole line at 70 percent of the price, not of one piece: 3 pieces at
            // 10.00 store 21.00. The period sums add this column up without multiplying by the
            // quantity.
            sqlite3_bind_double(line, 7, price * 0.7 * static_cast<double>(quantity));
            finish(line);
        }
        // A quarter of the sales name a customer; a fifth of those are on credit.
        const bool named = uniform(0, 3) == 0;
        // The second draw happens only for named sales, so a credit sale always has a customer to
        // owe it. One in four times one in five makes one sale in twenty, about 50,000 in the full
        // shop.
        const bool credit = named && uniform(0, 4) == 0;
        const qint64 customerId = named ? uniform(1, s.customers) : 0;
        sqlite3_bind_int64(sale, 1, id);
        // NULL is bound explicitly because the statement still holds the customer of the last
        // named sale after its reset.
        if (named)
            sqlite3_bind_int64(sale, 2, customerId);
        else
            sqlite3_bind_null(sale, 2);
        bindText(sale, 3,
                 named ? QByteArray("Customer ") + QByteArray::number(customerId) : "Walking Customer");
        bindText(sale, 4, stamp);
        bindText(sale, 5, invoice);
        sqlite3_bind_double(sale, 6, subtotal);
        sqlite3_bind_double(sale, 7, subtotal);
        // A sale is either paid in cash in full or owed in full, so cash, card and due always add
        // up to the total.
        sqlite3_bind_double(sale, 8, credit ? 0.0 : subtotal);
        sqlite3_bind_double(sale, 9, 0.0);
        sqlite3_bind_double(sale, 10, credit ? subtotal : 0.0);
        finish(sale);
    }

    // Any moment of the whole span, in no order: unlike sales, the refunds, payments, expenses and
    // purchases do not rise in date with their ids.
    auto randomStamp = [&] { return isoText(shop.firstDay.addMSecs(uniform(0, spanMs - 1))); };
    sqlite3_stmt* refund = prepare("INSERT INTO pos_refunds (shop_id, sale_id, product_id, "
                                   "product_name, sell_price, "
                                   "buying_cost, quantity, refund_date, username, dirty) "
                                   "VALUES ('BENCH', ?, ?, 'Product', ?, ?, 1, ?, 'ana', 0)");
    for (qint64 n = 0; n < s.refunds; ++n) {
        // Sale and product are drawn independently, so the refunded product need not be on that
        // sale. The rows are there for volume and for sums by date.
        sqlite3_bind_int64(refund, 1, uniform(1, s.sales));
        sqlite3_bind_int64(refund, 2, uniform(1, s.products));
        sqlite3_bind_double(refund, 3, 12.5);
        sqlite3_bind_double(refund, 4, 8.0);
        bindText(refund, 5, randomStamp());
        finish(refund);
    }
    sqlite3_stmt* payment = prepare("INSERT INTO pos_due_payments (shop_id, "
                                    "customer_id, amount, payment_date, dirty) "
                                    "VALUES ('BENCH', ?, ?, ?, 0)");
    for (qint64 n = 0; n < s.payments; ++n) {
        sqlite3_bind_int64(payment, 1, uniform(1, s.customers));
        sqlite3_bind_double(payment, 2, static_cast<double>(uniform(100, 20'000)) / 100.0);
        bindText(payment, 3, randomStamp());
        finish(payment);
    }
    sqlite3_stmt* expense = prepare("INSERT INTO pos_expenses (shop_id, title, "
                                    "category, amount, expense_date, note, "
                                    "payment_method, username, dirty) VALUES "
                                    "('BENCH', 'Expense', ?, ?, ?, NULL, ?, "
                                    "'ana', 0)");
    // The draws below are uniform(0, 3) for this list and uniform(0, 2) for the methods; adding an
    // entry means widening the draw too. "cash" must keep its spelling, because one of the period
    // sums selects by it.
    const char* const categories[] = {"Staff Salary", "Shop Rent", "Electricity Bill", "Other"};
    const char* const methods[] = {"cash", "bank", "mobile"};
    for (qint64 n = 0; n < s.expenses; ++n) {
        bindText(expense, 1, categories[uniform(0, 3)]);
        sqlite3_bind_double(expense, 2, static_cast<double>(uniform(100, 500'000)) / 100.0);
        bindText(expense, 3, randomStamp());
        bindText(expense, 4, methods[uniform(0, 2)]);
        finish(expense);
    }
    sqlite3_stmt* purchase = prepare("INSERT INTO pos_purchases (shop_id, product_id, product_name, "
                                     "category_id, "
                                     "buying_price, selling_price, quantity, purchase_date, username, dirty) "
                                     "VALUES ('BENCH', ?, 'Product', NULL, ?, ?, ?, ?, 'ana', 0)");
    for (qint64 n = 0; n < s.purchases; ++n) {
        const qint64 productId = uniform(1, s.products);
        sqlite3_bind_int64(purchase, 1, productId);
        sqlite3_bind_double(purchase, 2, prices[static_cast<size_t>(productId)] * 0.7);
        sqlite3_bind_double(purchase, 3, prices[static_cast<size_t>(productId)]);
        sqlite3_bind_int64(purchase, 4, uniform(1, 50));
        bindText(purchase, 5, randomStamp());
        finish(purchase);
    }

    for (sqlite3_stmt* stmt :
         {category, product, opening, customer, sale, line, refund, payment, expense, purchase})
        sqlite3_finalize(stmt);
    // Synced rows carry their sync identity and stamp; without them the next opening of the file
    // would backfill millions of rows first. Identities in row order keep their index appended to.
    int table = 0;
    // The running table number and the row id make each identity unique across tables: row 255 of
    // the first table gets 00000001-0000-4000-8000-0000000000ff. A table name cannot be a bound
    // parameter, hence the joined text. Rows that already have an identity are left alone.
    for (const QString& t : syncTrackedTables())
        connection.execute(QStringLiteral("UPDATE ") + t +
                               QStringLiteral(" SET sync_id = printf('%08x-0000-4000-8000-%012x', ?, rowid), "
                                              "updated_at = 1700000000000 WHERE sync_id IS NULL"),
                           {++table});
    // Tracking is on again once this commits, so the sales saved during the runs are made under
    // the normal rules.
    connection.exec(QStringLiteral("UPDATE sync_meta SET applying = 0 WHERE id = 1; COMMIT"));
    // A checkpoint cannot run inside the transaction, so it follows the COMMIT: it moves the
    // write-ahead log into the database file and empties the log. Then the cache shrinks back from
    // 1 GiB to about 2 MB, so the store is not measured with the generator's large cache.
    connection.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA cache_size = -2000"));
}

// ---- Shared state of the runs ----

struct Bench
{
    Shop shop;
    // Opened by main() once the file is complete, and closed there before the store is.
    std::unique_ptr<Bare> bare;
    // Shared by the store's and the bare sales, so the two draw one after the other from a single
    // sequence and do not sell the same products again.
    std::mt19937_64 random{7};
    qint64 nextBarcode = 0;

    QDateTime dayFrom() const { return QDateTime(shop.sampleDay, QTime(0, 0)); }
    // Only precise to the second; the bare queries turn it into the true end of the day with
    // endText().
    QDateTime dayTo() const { return QDateTime(shop.sampleDay, QTime(23, 59, 59)); }
    QDateTime monthFrom() const
    {
        return QDateTime(QDate(shop.sampleDay.year(), shop.sampleDay.month(), 1), QTime(0, 0));
    }
    QDateTime monthTo() const
    {
        // One month on and one day back from the first finds the last day whatever the month's
        // length: from the first of February to the first of March, then back to the 28th or 29th.
        const QDate first(shop.sampleDay.year(), shop.sampleDay.month(), 1);
        return QDateTime(first.addMonths(1).addDays(-1), QTime(23, 59, 59));
    }
    qint64 randomProduct() { return std::uniform_int_distribution<qint64>(1, shop.shape.products)(random); }
};

// The benchmark functions are given only their State and the generating job only its connection,
// so the shared data is reached through this pointer. It points at a local of main(), which sets
// it before generating and outlives every run.
Bench* g = nullptr;

// Takes only the date and replaces the time by the last microsecond of the day. Formatting
// 23:59:59 with isoText() would end in .000 and lose the sales of that last second; a stamp ending
// in .999 still sorts before .999999 as text.
QByteArray endText(const QDateTime& to)
{
    return to.date().toString(QStringLiteral("yyyy-MM-dd")).toUtf8() + "T23:59:59.999999";
}

// ---- saveSale ----

QList<QVariantMap> fiveLines(double* subtotal)
{
    // Five single pieces at a flat 10.00, whatever the product really costs, so a sale always
    // comes to 50.00. Products are random and may repeat. Both saveSale benchmarks call this
    // inside the timed loop, so its cost is in both figures.
    QList<QVariantMap> lines;
    *subtotal = 0;
    for (int n = 0; n < 5; ++n) {
        const qint64 id = g->randomProduct();
        lines.append({{"product_id", id},
                      {"product_name", QStringLiteral("Product %1").arg(id, 6, 10, QLatin1Char('0'))},
                      {"price", 10.0},
                      {"quantity", 1},
                      {"line_total", 10.0},
                      {"buying_cost", 7.0}});
        *subtotal += 10.0;
    }
    return lines;
}

void BM_saveSale_store(benchmark::State& state)
{
    // Every pass writes a real sale, so the file grows as this runs and the benchmarks after it
    // read a slightly larger shop.
    for (auto _ : state) {
        double subtotal = 0;
        const auto lines = fiveLines(&subtotal);
        benchmark::DoNotOptimize(await(DatabaseHelper::instance().saveSale(
            kShop, QStringLiteral("ana"), std::nullopt, QStringLiteral("Walking Customer"), lines, subtotal,
            0, 0, subtotal, subtotal, 0, 0)));
    }
}

// Splits an invoice at its eleventh character: "2506-B3C4-10000" has the prefix "2506-B3C4-" and
// the number 10000. The number is sorted as an integer because as text "9999" would come after
// "10000" and be taken for the last one.
const char* const kLastInvoice =
    "SELECT CAST(substr(invoice_number, 11) AS INTEGER) FROM pos_sales WHERE shop_id = ? AND "
    "substr(invoice_number, 1, 10) = ? ORDER BY CAST(substr(invoice_number, 11) AS INTEGER) DESC LIMIT 1";

// The statements saveSale issues, in its order, on cached statements.
void BM_saveSale_bare(benchmark::State& state)
{
    Bare& bare = *g->bare;
    for (auto _ : state) {
        double subtotal = 0;
        const auto lines = fiveLines(&subtotal);
        // Takes the write lock at the start. No other connection can then add a sale between
        // reading the last invoice number and using the next one.
        bare.exec("BEGIN IMMEDIATE");
        const QByteArray now = isoText(QDateTime::currentDateTime());
        for (const auto& line : lines) {
            // The stock is read and not used any further: it stands for the store's own look at
            // each product before the sale.
            auto* stmt = bare.statement("SELECT stock FROM pos_products WHERE id = ?");
            sqlite3_bind_int64(stmt, 1, line["product_id"].toLongLong());
            bare.readAll(stmt);
        }
        auto* device = bare.statement("SELECT device_id FROM sync_meta WHERE id = 1");
        bare.step(device);
        // Year and month are cut out of the stamp, "25" and "06", and joined with the first four
        // characters of the identifier to "2506-B3C4-", in the form generate() writes. The four
        // bytes are copied here, because the column's text belongs to the statement and is gone
        // after its next step or reset.
        const QByteArray prefix =
            now.mid(2, 2) + now.mid(5, 2) + '-' +
            QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(device, 0)), 4).toUpper() + '-';
        auto* last = bare.statement(kLastInvoice);
        sqlite3_bind_text(last, 1, kShopUtf8, -1, SQLITE_STATIC);
        bindText(last, 2, prefix);
        // Stays 1 when the month has no invoice with this prefix yet, and is otherwise one more
        // than the highest.
        qint64 running = 1;
        if (bare.step(last))
            running = sqlite3_column_int64(last, 0) + 1;
        const QByteArray invoice = prefix + QByteArray::number(running).rightJustified(4, '0');
        auto* sale = bare.statement("INSERT INTO pos_sales (shop_id, username, customer_id, customer_name, "
                                    "sale_date, "
                                    "invoice_number, subtotal, tax, discount, total, cash_amount, "
                                    "card_amount, "
                                    "due_amount) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        sqlite3_bind_text(sale, 1, kShopUtf8, -1, SQLITE_STATIC);
        sqlite3_bind_text(sale, 2, "ana", -1, SQLITE_STATIC);
        sqlite3_bind_null(sale, 3);
        sqlite3_bind_text(sale, 4, "Walking Customer", -1, SQLITE_STATIC);
        bindText(sale, 5, now);
        bindText(sale, 6, invoice);
        // Subtotal, total and cash all get the same amount; the loop after it sets tax, discount,
        // card and due to zero. Together with the single bindings above, all thirteen parameters
        // are covered.
        for (int i : {7, 10, 11})
            sqlite3_bind_double(sale, i, subtotal);
        for (int i : {8, 9, 12, 13})
            sqlite3_bind_double(sale, i, 0.0);
        bare.run(sale);
        // Read directly after the insert: the first line inserted below would replace it with its
        // own row id.
        const qint64 saleId = sqlite3_last_insert_rowid(bare.handle());
        for (const auto& line : lines) {
            const qint64 productId = line["product_id"].toLongLong();
            auto* item = bare.statement("INSERT INTO pos_sale_items (sale_id, "
                                        "shop_id, product_id, product_name, "
                                        "price, quantity, line_total, buying_cost) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            sqlite3_bind_int64(item, 1, saleId);
            sqlite3_bind_text(item, 2, kShopUtf8, -1, SQLITE_STATIC);
            sqlite3_bind_int64(item, 3, productId);
            bindText(item, 4, line["product_name"].toString().toUtf8());
            sqlite3_bind_double(item, 5, 10.0);
            sqlite3_bind_int64(item, 6, 1);
            sqlite3_bind_double(item, 7, 10.0);
            sqlite3_bind_double(item, 8, 7.0);
            bare.run(item);
            // Each line also records its piece leaving the stock, with the invoice as the note.
            // The delta here and the change to pos_products below must be the same -1, so that
            // moves and stock keep telling the same story.
            auto* move = bare.statement("INSERT INTO pos_stock_moves (shop_id, product_id, "
                                        "delta, reason, note, "
                                        "username, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
            sqlite3_bind_text(move, 1, kShopUtf8, -1, SQLITE_STATIC);
            sqlite3_bind_int64(move, 2, productId);
            sqlite3_bind_int64(move, 3, -1);
            sqlite3_bind_text(move, 4, "sale", -1, SQLITE_STATIC);
            bindText(move, 5, invoice);
            sqlite3_bind_text(move, 6, "ana", -1, SQLITE_STATIC);
            bindText(move, 7, isoText(QDateTime::currentDateTime()));
            bare.run(move);
            // Raised only around the stock update and lowered again before the next line. It is
            // the flag generate() uses to switch tracking off, here toggled once per line, ten
            // small updates for a sale of five lines.
            bare.run(bare.statement("UPDATE sync_meta SET applying = 1 WHERE id = 1"));
            auto* stock = bare.statement("UPDATE pos_products SET stock = stock + ? WHERE id = ?");
            sqlite3_bind_int64(stock, 1, -1);
            sqlite3_bind_int64(stock, 2, productId);
            bare.run(stock);
            bare.run(bare.statement("UPDATE sync_meta SET applying = 0 WHERE id = 1"));
        }
        bare.exec("COMMIT");
    }
}

// The fixed cost of one store operation: a job that does nothing, run on the database thread.
void BM_emptyJob_store(benchmark::State& state)
{
    // Subtracting this figure from a store benchmark leaves roughly what its query and row
    // handling take.
    auto nothing = [](Connection&) { return 0; };
    for (auto _ : state)
        benchmark::DoNotOptimize(await(DatabaseHelper::instance().run(nothing)));
}

// ---- Catalogue reads ----

const char* const kProductColumns = "SELECT p.*, c.tax_percent AS category_tax_percent "
                                    "FROM pos_products p LEFT JOIN pos_categories c ON c.id = p.category_id ";

const QByteArray& nextBarcode()
{
    // Steps through the codes in strides of 7919, so lookups in a row land far apart: with 100,000
    // codes the indexes run 0, 7919, 15838 and so on. As 7919 is prime, every code comes up once
    // before any repeats, unless the number of codes is a multiple of it. Both barcode benchmarks
    // advance the same counter.
    const auto& codes = g->shop.barcodes;
    return codes[static_cast<size_t>(g->nextBarcode++ * 7919 % static_cast<qint64>(codes.size()))];
}

void BM_getProductByBarcode_store(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            await(DatabaseHelper::instance().getProductByBarcode(kShop, QString::fromLatin1(nextBarcode()))));
}

void BM_getProductByBarcode_bare(benchmark::State& state)
{
    for (auto _ : state) {
        // Joining the text and finding it in the cache happen on every pass, so this small cost
        // counts towards the baseline; compiling the statement happens only the first time.
        auto* stmt = g->bare->statement(std::string(kProductColumns) +
                                        "WHERE p.shop_id = ? AND p.barcode = ? LIMIT 1");
        sqlite3_bind_text(stmt, 1, kShopUtf8, -1, SQLITE_STATIC);
        bindText(stmt, 2, nextBarcode());
        benchmark::DoNotOptimize(g->bare->readAll(stmt));
    }
}

void BM_getProducts_store(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(await(DatabaseHelper::instance().getProducts(kShop)));
}

void BM_getProducts_bare(benchmark::State& state)
{
    for (auto _ : state) {
        // Reads the rows without keeping them, whereas the store hands back the complete list;
        // building that list is a large part of the difference this pair shows.
        auto* stmt = g->bare->statement(std::string(kProductColumns) + "WHERE p.shop_id = ? ORDER BY p.name");
        sqlite3_bind_text(stmt, 1, kShopUtf8, -1, SQLITE_STATIC);
        benchmark::DoNotOptimize(g->bare->readAll(stmt));
    }
}

// Sums the pieces sold for each product on its own. A product never sold has no rows to sum, and
// COALESCE turns that NULL into 0. The limit applies after sorting, so all products of the shop
// are summed to find twenty; equal amounts go by name to keep the order stable.
const char* const kTopSelling = "SELECT p.*, c.tax_percent AS category_tax_percent, "
                                "COALESCE((SELECT SUM(i.quantity) FROM pos_sale_items i "
                                "WHERE i.product_id = p.id), 0) AS sold_qty "
                                "FROM pos_products p LEFT JOIN pos_categories c ON c.id = p.category_id "
                                "WHERE p.shop_id = ? ORDER BY sold_qty DESC, p.name ASC LIMIT 20";

void BM_getTopSellingProducts_store(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(await(DatabaseHelper::instance().getTopSellingProducts(kShop)));
}

void BM_getTopSellingProducts_bare(benchmark::State& state)
{
    for (auto _ : state) {
        auto* stmt = g->bare->statement(kTopSelling);
        sqlite3_bind_text(stmt, 1, kShopUtf8, -1, SQLITE_STATIC);
        benchmark::DoNotOptimize(g->bare->readAll(stmt));
    }
}

// ---- Reports ----

// The sums a day summary and a financial summary read, each over one shop and period.
const char* const kPeriodSums[] = {
    "SELECT TOTAL(s.cash_amount), TOTAL(s.card_amount), TOTAL(s.due_amount) "
    "FROM pos_sales s "
    "WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ?",
    "SELECT TOTAL(s.subtotal), TOTAL(s.discount), TOTAL(s.tax), TOTAL(s.total) "
    "FROM pos_sales s "
    "WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ?",
    "SELECT TOTAL(i.buying_cost) FROM pos_sales s JOIN pos_sale_items i ON "
    "i.sale_id = s.id "
    "WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ?",
    "SELECT TOTAL(sell_price), TOTAL(buying_cost) FROM pos_refunds WHERE "
    "shop_id = ? AND refund_date BETWEEN ? AND ?",
    "SELECT TOTAL(amount) FROM pos_expenses WHERE shop_id = ? AND expense_date "
    "BETWEEN ? AND ?",
    "SELECT TOTAL(buying_price * quantity) FROM pos_purchases WHERE shop_id = "
    "? AND purchase_date BETWEEN ? AND ?",
    "SELECT TOTAL(amount) FROM pos_due_payments WHERE shop_id = ? AND "
    "payment_date BETWEEN ? AND ?",
    "SELECT TOTAL(amount) FROM pos_expenses WHERE shop_id = ? AND expense_date "
    "BETWEEN ? AND ? "
    "AND payment_method = 'cash'",
};
constexpr int kFinancialSums = 6; // the first six; the day summary reads all eight

// Runs the first `sums` statements of kPeriodSums, so their order is part of the meaning: a new
// one placed among the first six would enter the financial summary. Each must take shop, start and
// end in that order, as they are bound by position. The tax setting is read last, and a shop
// without a settings row just adds nothing.
qint64 barePeriodSums(const QDateTime& from, const QDateTime& to, int sums)
{
    const QByteArray fromText = isoText(from);
    const QByteArray toText = endText(to);
    qint64 touched = 0;
    for (int n = 0; n < sums; ++n) {
        auto* stmt = g->bare->statement(kPeriodSums[n]);
        sqlite3_bind_text(stmt, 1, kShopUtf8, -1, SQLITE_STATIC);
        bindText(stmt, 2, fromText);
        bindText(stmt, 3, toText);
        touched += g->bare->readAll(stmt);
    }
    auto* tax = g->bare->statement("SELECT govt_tax_percent FROM pos_settings WHERE shop_id = ?");
    sqlite3_bind_text(tax, 1, kShopUtf8, -1, SQLITE_STATIC);
    return touched + g->bare->readAll(tax);
}

void BM_getDaySummary_store(benchmark::State& state)
{
    // The store is handed noon of the sample day, one moment within it, while the bare version is
    // given both ends of the day.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            await(DatabaseHelper::instance().getDaySummary(kShop, g->dayFrom().addSecs(43'200))));
}

void BM_getDaySummary_bare(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(barePeriodSums(g->dayFrom(), g->dayTo(), std::size(kPeriodSums)));
}

void BM_getFinancialSummary_month_store(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            await(DatabaseHelper::instance().getFinancialSummary(kShop, g->monthFrom(), g->monthTo())));
}

void BM_getFinancialSummary_month_bare(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(barePeriodSums(g->monthFrom(), g->monthTo(), kFinancialSums));
}

// What a customer owes: all dues from sales less all payments. TOTAL gives 0.0 where SUM would
// give NULL, so a customer who has never paid still gets a balance. The limit of half a cent drops
// remainders of floating-point sums: a balance of 0.01 is listed, one of 0.0000001 is not.
const char* const kCustomersWithDue =
    "SELECT * FROM (SELECT c.*, "
    "(SELECT TOTAL(s.due_amount) FROM pos_sales s WHERE s.customer_id = c.id "
    "AND s.due_amount <> 0) - "
    "(SELECT TOTAL(p.amount) FROM pos_due_payments p WHERE p.customer_id = "
    "c.id) AS balance "
    "FROM pos_customers c WHERE c.shop_id = ?) WHERE balance >= 0.005";

void BM_getCustomersWithDue_store(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(await(DatabaseHelper::instance().getCustomersWithDue(kShop)));
}

void BM_getCustomersWithDue_bare(benchmark::State& state)
{
    for (auto _ : state) {
        auto* stmt = g->bare->statement(kCustomersWithDue);
        sqlite3_bind_text(stmt, 1, kShopUtf8, -1, SQLITE_STATIC);
        benchmark::DoNotOptimize(g->bare->readAll(stmt));
    }
}

// ---- The reporting screen and the dashboard ----

// What the sales tab loads for one month: the sales as it lists them, the refunds and the financial
// summary.
void BM_salesReport_month_store(benchmark::State& state)
{
    // The three loads are awaited one after another, so the figure is their sum and not the time
    // of the slowest.
    DatabaseHelper& store = DatabaseHelper::instance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(await(store.getSaleListInRange(kShop, g->monthFrom(), g->monthTo())));
        benchmark::DoNotOptimize(await(store.getRefunds(kShop, g->monthFrom(), g->monthTo())));
        benchmark::DoNotOptimize(await(store.getFinancialSummary(kShop, g->monthFrom(), g->monthTo())));
    }
}

// For any statement whose three parameters are shop, start and end in this order; reads every row
// to the end.
qint64 barePeriodRows(const char* sql, const QByteArray& from, const QByteArray& to)
{
    auto* stmt = g->bare->statement(sql);
    sqlite3_bind_text(stmt, 1, kShopUtf8, -1, SQLITE_STATIC);
    bindText(stmt, 2, from);
    bindText(stmt, 3, to);
    return g->bare->readAll(stmt);
}

void BM_salesReport_month_bare(benchmark::State& state)
{
    const QByteArray from = isoText(g->monthFrom());
    const QByteArray to = endText(g->monthTo());
    for (auto _ : state) {
        benchmark::DoNotOptimize(barePeriodRows(
            "SELECT s.id, s.invoice_number, s.customer_name, s.sale_date, s.total, s.cash_amount, "
            "s.card_amount, s.due_amount FROM pos_sales s WHERE s.shop_id = ? AND s.sale_date "
            "BETWEEN ? AND ? ORDER BY s.sale_date DESC, s.id DESC",
            from, to));
        benchmark::DoNotOptimize(barePeriodRows("SELECT * FROM pos_refunds WHERE shop_id = ? AND refund_date "
                                                "BETWEEN ? AND ? ORDER BY refund_date DESC, id DESC",
                                                from, to));
        benchmark::DoNotOptimize(barePeriodSums(g->monthFrom(), g->monthTo(), kFinancialSums));
    }
}

// The dashboard's ten questions for a period starting at `from` (its monthly chart is all time).
// All of a big shop's history takes longer than the tests' default wait of await().
constexpr std::chrono::minutes kLongQuery{10};
// The bars its charts draw (the newest days and months with sales) and the customers it lists with
// their due.
constexpr int kChartBars = 7;
constexpr int kDueShown = 3;

// Runs the questions one at a time, so the result is the sum of them all. The order matches the
// case numbers of BM_dashboardPiece_store; keep the two lists in step, or the pieces no longer
// explain the whole.
void storeDashboard(const QDateTime& from)
{
    DatabaseHelper& store = DatabaseHelper::instance();
    const QDateTime to(QDate::currentDate(), QTime(23, 59, 59));
    // Stands for the beginning of time: the generated sales start two years before today, so this
    // lies before all of them.
    const QDateTime allTime(QDate(2000, 1, 1), QTime(0, 0));
    benchmark::DoNotOptimize(await(store.getFinancialSummary(kShop, from, to), kLongQuery));
    benchmark::DoNotOptimize(await(store.getPaymentTypesReport(kShop, from, to), kLongQuery));
    benchmark::DoNotOptimize(await(store.getCashDrawerSummary(kShop, from, to), kLongQuery));
    benchmark::DoNotOptimize(await(store.getDailySalesReport(kShop, from, to, kChartBars), kLongQuery));
    benchmark::DoNotOptimize(await(store.getMonthlySalesReport(kShop, allTime, to, kChartBars), kLongQuery));
    benchmark::DoNotOptimize(await(store.getTopProductsInRange(kShop, from, to), kLongQuery));
    benchmark::DoNotOptimize(await(store.getCategorySalesReport(kShop, from, to), kLongQuery));
    benchmark::DoNotOptimize(await(store.getTopCustomers(kShop, from, to), kLongQuery));
    benchmark::DoNotOptimize(await(store.getDueSummary(kShop, kDueShown), kLongQuery));
    benchmark::DoNotOptimize(await(store.getLowStockProducts(kShop), kLongQuery));
}

// The dashboard's questions one by one, "this month", to see where its time goes.
void BM_dashboardPiece_store(benchmark::State& state)
{
    DatabaseHelper& store = DatabaseHelper::instance();
    const QDate today = QDate::currentDate();
    const QDateTime from(QDate(today.year(), today.month(), 1), QTime(0, 0));
    const QDateTime to(today, QTime(23, 59, 59));
    const QDateTime allTime(QDate(2000, 1, 1), QTime(0, 0));
    for (auto _ : state) {
        // The argument, 0 to 9, picks the question, and the default branch answers 9. Each
        // question is thus reported as a line of its own.
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(await(store.getFinancialSummary(kShop, from, to), kLongQuery));
            break;
        case 1:
            benchmark::DoNotOptimize(await(store.getPaymentTypesReport(kShop, from, to), kLongQuery));
            break;
        case 2:
            benchmark::DoNotOptimize(await(store.getCashDrawerSummary(kShop, from, to), kLongQuery));
            break;
        case 3:
            benchmark::DoNotOptimize(
                await(store.getDailySalesReport(kShop, from, to, kChartBars), kLongQuery));
            break;
        case 4:
            benchmark::DoNotOptimize(
                await(store.getMonthlySalesReport(kShop, allTime, to, kChartBars), kLongQuery));
            break;
        case 5:
            benchmark::DoNotOptimize(await(store.getTopProductsInRange(kShop, from, to), kLongQuery));
            break;
        case 6:
            benchmark::DoNotOptimize(await(store.getCategorySalesReport(kShop, from, to), kLongQuery));
            break;
        case 7:
            benchmark::DoNotOptimize(await(store.getTopCustomers(kShop, from, to), kLongQuery));
            break;
        case 8:
            benchmark::DoNotOptimize(await(store.getDueSummary(kShop, kDueShown), kLongQuery));
            break;
        default:
            benchmark::DoNotOptimize(await(store.getLowStockProducts(kShop), kLongQuery));
            break;
        }
    }
}

// The first entry is the daily chart and is run separately; bareDashboard() loops over the others
// from index 1. All take shop, start and end. The first ten characters of a stamp are its day,
// which is why the grouping needs no date function. Lines whose product or category is no longer
// found are summed as 'Uncategorized'.
const char* const kDashboardLists[] = {
    "SELECT substr(s.sale_date, 1, 10) AS day, COUNT(*), TOTAL(s.total) FROM pos_sales s "
    "WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ? GROUP BY day ORDER BY day DESC",
    "SELECT i.product_name, SUM(i.quantity), TOTAL(i.line_total) AS amount FROM pos_sales s "
    "JOIN pos_sale_items i ON i.sale_id = s.id WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ? "
    "GROUP BY i.product_name ORDER BY amount DESC, i.product_name LIMIT 5",
    "SELECT COALESCE(c.name, 'Uncategorized') AS g, TOTAL(i.line_total) AS amount FROM pos_sales s "
    "JOIN pos_sale_items i ON i.sale_id = s.id LEFT JOIN pos_products p ON p.id = i.product_id "
    "LEFT JOIN pos_categories c ON c.id = p.category_id WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ? "
    "GROUP BY g ORDER BY amount DESC, g",
    "SELECT COALESCE(s.customer_name, 'Walking Customer') AS n, COUNT(*), TOTAL(s.total) AS amount "
    "FROM pos_sales s WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ? GROUP BY 1 "
    "ORDER BY amount DESC, n LIMIT 5",
};

// Ten store questions are matched by nine steps or fewer per kind: the sums below serve three of
// them, and the other seven each have a statement of their own, from the daily chart to the
// products low on stock.
void bareDashboard(const QDateTime& from)
{
    const QDateTime to(QDate::currentDate(), QTime(23, 59, 59));
    const QByteArray fromText = isoText(from);
    const QByteArray toText = endText(to);
    // The financial summary, the payment parts and the drawer: every period sum once.
    benchmark::DoNotOptimize(barePeriodSums(from, to, std::size(kPeriodSums)));
    benchmark::DoNotOptimize(barePeriodRows(kDashboardLists[0], fromText, toText));
    benchmark::DoNotOptimize(barePeriodRows(
        "SELECT substr(s.sale_date, 1, 7) AS month, COUNT(*), TOTAL(s.total) FROM pos_sales s "
        "WHERE s.shop_id = ? AND s.sale_date BETWEEN ? AND ? GROUP BY month ORDER BY month DESC",
        isoText(QDateTime(QDate(2000, 1, 1), QTime(0, 0))), toText));
    for (int n = 1; n < int(std::size(kDashboardLists)); ++n)
        benchmark::DoNotOptimize(barePeriodRows(kDashboardLists[n], fromText, toText));
    // Works out every customer with a due, where the store is asked for a summary with only the
    // first few names.
    auto* due = g->bare->statement(kCustomersWithDue);
    sqlite3_bind_text(due, 1, kShopUtf8, -1, SQLITE_STATIC);
    benchmark::DoNotOptimize(g->bare->readAll(due));
    auto* low = g->bare->statement("SELECT name, stock FROM pos_products WHERE shop_id = ? AND stock <= 5 "
                                   "ORDER BY stock, name LIMIT 10");
    sqlite3_bind_text(low, 1, kShopUtf8, -1, SQLITE_STATIC);
    benchmark::DoNotOptimize(g->bare->readAll(low));
}

// Computed anew on each call. The generated sales end at about the start of today, so on the first
// day of a month this period holds hardly more than the sales the runs have added themselves.
QDateTime thisMonth()
{
    const QDate today = QDate::currentDate();
    return QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0));
}

void BM_dashboard_thisMonth_store(benchmark::State& state)
{
    for (auto _ : state)
        storeDashboard(thisMonth());
}

void BM_dashboard_thisMonth_bare(benchmark::State& state)
{
    for (auto _ : state)
        bareDashboard(thisMonth());
}

void BM_dashboard_allTime_store(benchmark::State& state)
{
    for (auto _ : state)
        storeDashboard(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
}

void BM_dashboard_allTime_bare(benchmark::State& state)
{
    for (auto _ : state)
        bareDashboard(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
}

// Shows how SQLite answers the period and customer questions: no "SCAN" of the sales or lines
// tables may appear for them.
void printPlans()
{
    // The sample day serves as the period for every query printed.
    const QByteArray from = isoText(g->dayFrom());
    const QByteArray to = endText(g->dayTo());
    std::vector<std::string> queries(std::begin(kPeriodSums), std::end(kPeriodSums));
    queries.emplace_back(kCustomersWithDue);
    queries.emplace_back("SELECT * FROM pos_sales WHERE customer_id = ? AND "
                         "due_amount <> 0 AND due_amount > 0 "
                         "ORDER BY sale_date DESC, id DESC");
    queries.emplace_back(kTopSelling);
    queries.emplace_back(std::string(kProductColumns) + "WHERE p.shop_id = ? AND p.barcode = ? LIMIT 1");
    queries.emplace_back(kLastInvoice);
    for (const auto& sql : queries) {
        std::fprintf(stderr, "plan: %s\n", sql.c_str());
        // The prefix makes SQLite list its steps instead of running the query, so even the heavy
        // ones return at once. The prefixed text is a cache entry of its own and does not touch
        // the statement the benchmarks use.
        auto* stmt = g->bare->statement("EXPLAIN QUERY PLAN " + sql);
        // The queries take one to three parameters, so the count is asked for. The first gets the
        // shop's name even where a customer id or a barcode is expected; that does no harm, as
        // nothing is looked up with it.
        const int parameters = sqlite3_bind_parameter_count(stmt);
        for (int i = 1; i <= parameters; ++i)
            bindText(stmt, i, i == 1 ? QByteArray(kShopUtf8) : (i == 2 ? from : to));
        // The fourth column of such a listing holds the readable description of the step. It goes
        // to stderr, apart from the benchmark results on stdout.
        while (g->bare->step(stmt))
            std::fprintf(stderr, "    %s\n", reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own options, such as the filter, out of the arguments.
    benchmark::Initialize(&argc, argv);

    Bench bench;
    g = &bench;
    bool ok = false;
    // `ok` stays false when the variable is missing or not a number, and the full shop is then
    // used.
    const qint64 sales = qEnvironmentVariableIntValue("TAVLO_BENCH_SALES", &ok);
    if (ok && sales > 0) {
        Shape& s = bench.shop.shape;
        // Taken before the sales count is overwritten. With 10,000 sales the factor is 0.01,
        // giving 1,000 products, 100 customers and 200 refunds.
        const double k = static_cast<double>(sales) / static_cast<double>(s.sales);
        s.sales = sales;
        // At least ten rows of each: with 100 sales the customers would otherwise come down to 1,
        // and a still smaller shop would have none, leaving the random draws an empty range.
        for (qint64* n : {&s.products, &s.customers, &s.refunds, &s.payments, &s.expenses, &s.purchases})
            *n = std::max<qint64>(10, static_cast<qint64>(static_cast<double>(*n) * k));
    }
    const QDate today = QDate::currentDate();
    // The history ends where today begins, and the sample day lies 365 days back. Sales dated now,
    // as BM_saveSale_bare writes them, therefore never fall into the sampled day or month.
    bench.shop.firstDay = QDateTime(today.addDays(-bench.shop.shape.days), QTime(0, 0));
    bench.shop.sampleDay = today.addDays(-bench.shop.shape.days / 2);

    // The folder vanishes with everything in it when main() ends. It has to be set before the
    // store is first used, so that the shop is created in here.
    QTemporaryDir dir;
    AppPaths::setDatabasesFolder(dir.path());
    SessionService::currentShopId = kShop;
    SessionService::currentUsername = QStringLiteral("ana");
    SessionService::currentRole = QStringLiteral("admin");

    // TAVLO_BENCH_CACHE names a folder that keeps the generated file between runs: of one size and
    // day (the sales lead up to today). Each run works on a copy of it, which the store upgrades
    // when the kept file is of an older schema version.
    QString cached;
    if (const QString folder = qEnvironmentVariable("TAVLO_BENCH_CACHE"); !folder.isEmpty())
        cached = QDir(folder).filePath(QStringLiteral("store_bench_%1_%2.db")
                                           .arg(bench.shop.shape.sales)
                                           .arg(today.toString(QStringLiteral("yyyyMMdd"))));
    QElapsedTimer timer;
    timer.start();
    if (!cached.isEmpty() && QFile::exists(cached)) {
        // QFile::copy does not overwrite, so this must come before anything makes the store create
        // its database at the same path.
        if (!QFile::copy(cached, DatabaseHelper::databasePath()))
            throw std::runtime_error("cannot copy the cached shop");
        // The generator does not run on this path, so the barcodes and the invoice prefix are
        // filled in here.
        describe(bench.shop);
        await(DatabaseHelper::instance().database(), std::chrono::hours(1));
        std::fprintf(stderr, "copied the shop of %s in %.1f s\n", qPrintable(cached),
                     static_cast<double>(timer.elapsed()) / 1000.0);
    } else {
        // Works on the shared shop from the database thread, while this thread does nothing but
        // wait for it in await().
        auto generation = [](Connection& db) { generate(db, g->shop); };
        // Making the full shop takes minutes: longer than the default wait of await().
        await(DatabaseHelper::instance().run(generation), std::chrono::hours(1));
        std::fprintf(stderr,
                     "generated %lld sales, %lld lines, %lld products, %lld "
                     "customers in %.1f s (%s)\n",
                     static_cast<long long>(bench.shop.shape.sales),
                     static_cast<long long>(bench.shop.shape.sales * bench.shop.shape.linesPerSale),
                     static_cast<long long>(bench.shop.shape.products),
                     static_cast<long long>(bench.shop.shape.customers),
                     static_cast<double>(timer.elapsed()) / 1000.0,
                     qPrintable(DatabaseHelper::databasePath()));
        if (!cached.isEmpty()) {
            // Closed, so the file holds everything and no journal is left beside it.
            await(DatabaseHelper::instance().close());
            QDir().mkpath(QFileInfo(cached).path());
            // Copied under another name and renamed only when complete. A copy cut short then
            // keeps its .part ending, and the next run does not mistake it for a whole shop.
            if (!QFile::copy(DatabaseHelper::databasePath(), cached + QStringLiteral(".part")) ||
                !QFile::rename(cached + QStringLiteral(".part"), cached))
                throw std::runtime_error("cannot keep the generated shop");
        }
    }
    // Comes after both paths above, because by now the file exists with its full schema and rows,
    // which this connection requires.
    bench.bare = std::make_unique<Bare>(DatabaseHelper::databasePath());
    printPlans();

    const auto ms = benchmark::kMillisecond;
    const auto us = benchmark::kMicrosecond;
    // The store does its work on another thread, so this thread's CPU time would show little more
    // than waiting. UseRealTime measures the clock instead, for the bare versions too, so each
    // pair can be compared.
    benchmark::RegisterBenchmark("emptyJob/store", BM_emptyJob_store)->Unit(us)->UseRealTime();
    // Benchmarks run in the order they are registered, so the sales saved by this pair are already
    // in the file when the reading benchmarks start.
    benchmark::RegisterBenchmark("saveSale_5_lines/store", BM_saveSale_store)->Unit(us)->UseRealTime();
    benchmark::RegisterBenchmark("saveSale_5_lines/bare", BM_saveSale_bare)->Unit(us)->UseRealTime();
    benchmark::RegisterBenchmark("getProductByBarcode/store", BM_getProductByBarcode_store)
        ->Unit(us)
        ->UseRealTime();
    benchmark::RegisterBenchmark("getProductByBarcode/bare", BM_getProductByBarcode_bare)
        ->Unit(us)
        ->UseRealTime();
    benchmark::RegisterBenchmark("getProducts/store", BM_getProducts_store)->Unit(ms)->UseRealTime();
    benchmark::RegisterBenchmark("getProducts/bare", BM_getProducts_bare)->Unit(ms)->UseRealTime();
    benchmark::RegisterBenchmark("getTopSellingProducts/store", BM_getTopSellingProducts_store)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RegisterBenchmark("getTopSellingProducts/bare", BM_getTopSellingProducts_bare)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RegisterBenchmark("getDaySummary_one_day/store", BM_getDaySummary_store)
        ->Unit(us)
        ->UseRealTime();
    benchmark::RegisterBenchmark("getDaySummary_one_day/bare", BM_getDaySummary_bare)
        ->Unit(us)
        ->UseRealTime();
    benchmark::RegisterBenchmark("getFinancialSummary_one_month/store", BM_getFinancialSummary_month_store)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RegisterBenchmark("getFinancialSummary_one_month/bare", BM_getFinancialSummary_month_bare)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RegisterBenchmark("getCustomersWithDue/store", BM_getCustomersWithDue_store)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RegisterBenchmark("getCustomersWithDue/bare", BM_getCustomersWithDue_bare)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RegisterBenchmark("salesReport_one_month/store", BM_salesReport_month_store)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RegisterBenchmark("salesReport_one_month/bare", BM_salesReport_month_bare)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RegisterBenchmark("dashboard_this_month/store", BM_dashboard_thisMonth_store)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RegisterBenchmark("dashboard_this_month/bare", BM_dashboard_thisMonth_bare)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RegisterBenchmark("dashboard_all_time/store", BM_dashboard_allTime_store)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RegisterBenchmark("dashboard_all_time/bare", BM_dashboard_allTime_bare)
        ->Unit(ms)
        ->UseRealTime();
    // One run for each of the ten questions, numbered from 0 to 9 in the report.
    benchmark::RegisterBenchmark("dashboard_piece/store", BM_dashboardPiece_store)
        ->DenseRange(0, 9)
        ->Unit(ms)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Both connections are closed before the temporary folder is removed at the end of main(), the
    // bare one first along with its cached statements.
    bench.bare.reset();
    await(DatabaseHelper::instance().close());
    return 0;
}

/*
 * Reads and writes a shop's products, categories, promotions and purchases in SQLite. The public
 * coroutines copy their arguments into a job and await _worker.run, which gives that job the
 * Connection it works on. Methods that change stock also copy the session's role and username
 * before the job starts, ask for the "add_stock" right, and then open a transaction. Stock levels
 * are changed through _recordStockMove, which writes a move row and adds its delta to the product,
 * so new products are inserted with stock 0 and get their opening quantity as a move.
 */
#include "services/database_helper.h"

#include "services/money.h"
#include "services/product_catalogue.h"
#include "services/session_service.h"
#include "services/store_values.h"
#include "services/sync_schema.h"

#include <cmath>

namespace {

// Shared start of the single-table product reads; callers append their own WHERE, which is why the
// text ends in a space. The LEFT JOIN keeps products without a category, whose
// category_tax_percent then comes back as NULL.
const QString kProductColumns =
    QStringLiteral("SELECT p.*, c.tax_percent AS category_tax_percent "
                   "FROM pos_products p LEFT JOIN pos_categories c ON c.id = p.category_id ");

} // namespace

// ---- Stock moves ----

void DatabaseHelper::_recordStockMove(Connection& db, qint64 delta, qint64 productId, const QString& reason,
                                      const QString& shopId, const std::optional<QString>& note,
                                      const QString& sessionUsername)
{
    // A zero delta leaves no trace, neither a move row nor an update, so callers can pass a
    // computed difference without testing it first.
    if (delta == 0)
        return;
    // No transaction is opened here: the callers hold one, so that the move row and the stock
    // level are committed together or not at all. An empty username is stored as NULL.
    db.insert(
        QStringLiteral("INSERT INTO pos_stock_moves (shop_id, product_id, delta, reason, note, username, "
                       "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {shopId, productId, delta, reason, orNull(note),
         sessionUsername.isEmpty() ? QVariant() : QVariant(sessionUsername), _now()});
    // The stock level is per device and never pushed: the move row carries the change.
    runWithoutSyncTracking(db, [&] {
        // The delta is added to whatever level is stored now instead of setting a new one: a stock
        // of 7 with a delta of -2 becomes 5. Callers therefore must not write the new level
        // themselves, or the change would count twice.
        db.execute(QStringLiteral("UPDATE pos_products SET stock = stock + ? WHERE id = ?"),
                   {delta, productId});
    });
}

// Can be run again on a database that already has the indexes, since the statements carry IF NOT
// EXISTS or IF EXISTS. SQLite uses an index on an expression when the query spells the same
// expression, so a lookup of the invoice run must repeat the substr and CAST terms exactly. For
// "2405-AB12-0042" the entry holds "2405-AB12-" and 42; the cast makes 100 sort after 99, which
// text order would not.
void DatabaseHelper::_createCatalogueAndSalesIndexes(Connection& db)
{
    // Pairs a statement with the table it depends on, so the loop below can skip it when that
    // table is absent.
    struct Index
    {
        const char* table;
        const char* sql;
    };
    static const Index indexes[] = {
        // getProducts: the shop's products in name order.
        {"pos_products",
         "CREATE INDEX IF NOT EXISTS idx_pos_products_shop_name ON pos_products (shop_id, name)"},
        // Units sold per product, read from the index alone.
        {"pos_sale_items",
         "CREATE INDEX IF NOT EXISTS idx_pos_sale_items_product ON pos_sale_items (product_id, quantity)"},
        {"pos_promotions",
         "CREATE INDEX IF NOT EXISTS idx_pos_promotions_product ON pos_promotions (product_id)"},
        {"pos_purchases",
         "CREATE INDEX IF NOT EXISTS idx_pos_purchases_shop_date ON pos_purchases (shop_id, purchase_date)"},
        // Units already refunded of a sale line.
        {"pos_refunds", "CREATE INDEX IF NOT EXISTS idx_pos_refunds_sale_item ON pos_refunds (sale_item_id)"},
        // The next invoice number: the highest running number of a shop, month and device (the invoice
        // prefix "yyMM-DEVI-" is ten characters), one index entry whatever the number of sales.
        {"pos_sales", "DROP INDEX IF EXISTS idx_pos_sales_shop_invoice"},
        {"pos_sales",
         "CREATE INDEX IF NOT EXISTS idx_pos_sales_shop_invoice_run ON pos_sales "
         "(shop_id, substr(invoice_number, 1, 10), CAST(substr(invoice_number, 11) AS INTEGER))"},
    };
    // An upgraded file may lack some of the tables.
    for (const Index& index : indexes)
        if (db.hasTable(QLatin1String(index.table)))
            db.exec(QLatin1String(index.sql));
}

// ---- Products ----

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getProducts(QString shopId)
{
    auto job = [=](Connection& db) {
        return db.query(kProductColumns + QStringLiteral("WHERE p.shop_id = ? ORDER BY p.name"), {shopId});
    };
    co_return co_await _worker.run(job);
}

// Fills a ProductCatalogue row by row instead of building a list of variant maps as getProducts
// does. Rows arrive in name order and are appended in that order.
QCoro::Task<ProductCatalogue> DatabaseHelper::getCatalogue(QString shopId)
{
    auto job = [=](Connection& db) {
        ProductCatalogue catalogue;
        // The callback reads columns by position, 0 for p.id to 8 for p.image_path. Adding or
        // moving a column in the SELECT means renumbering the reads below.
        db.forEachRow(
            QStringLiteral("SELECT p.id, p.name, p.barcode, p.price, p.buying_price, p.stock, p.category_id, "
                           "c.tax_percent, p.image_path "
                           "FROM pos_products p LEFT JOIN pos_categories c ON c.id = p.category_id "
                           "WHERE p.shop_id = ? ORDER BY p.name"),
            {shopId}, [&](const Statement& row) {
                // Declared inside the callback so that optional fields start unset for each row
                // and a category cannot carry over from the previous product.
                ProductCatalogue::RawProduct product;
                product.id = row.int64(0);
                product.name = row.utf8(1);
                // A NULL name becomes an empty, non-null view. Barcode and image path get no such
                // replacement.
                if (product.name.isNull())
                    product.name = QByteArrayView("", 0);
                product.barcode = row.utf8(2);
                product.price = row.real(3);
                product.buyingPrice = row.real(4);
                // Whole units, as the stock rule counts them.
                if (row.isInteger(5)) {
                    // An integer is read directly, so large values do not lose digits by passing
                    // through a double.
                    product.stock = row.int64(5);
                } else {
                    // Stock stored as a real is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
                    // Infinity and NaN are caught first, because converting them to qint64 is
                    // undefined, and count as 0.
                    const double stock = row.real(5);
                    product.stock = std::isfinite(stock) ? qint64(std::trunc(stock)) : 0;
                }
                if (!row.isNull(6))
                    product.categoryId = row.int64(6);
                // NULL both for a product without a category and for one whose category row is not
                // found, so the field stays unset in those cases instead of reading as a tax of 0.
                if (!row.isNull(7))
                    product.categoryTaxPercent = row.real(7);
                product.imagePath = row.utf8(8);
                catalogue.append(product);
            });
        // Called once, after the last row has been appended and before the catalogue is handed
        // back.
        catalogue.finish();
        return catalogue;
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<std::optional<QVariantMap>> DatabaseHelper::getProductByBarcode(QString shopId, QString barcode)
{
    // Gives no value when nothing matches. Products whose barcode is NULL are never found, as NULL
    // equals nothing in SQL. If several products share the barcode, the query sets no order that
    // decides which one is returned.
    auto job = [=](Connection& db) {
        return db.queryOne(kProductColumns + QStringLiteral("WHERE p.shop_id = ? AND p.barcode = ? LIMIT 1"),
                           {shopId, barcode});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getTopSellingProducts(QString shopId)
{
    // The subquery sums the quantities of a product's sale lines, and COALESCE turns the NULL of a
    // product without sales into 0. Unsold products can therefore fill the list when fewer than 20
    // have sold, and equal quantities are ordered by name.
    auto job = [=](Connection& db) {
        return db.query(
            QStringLiteral("SELECT p.*, c.tax_percent AS category_tax_percent, "
                           "COALESCE((SELECT SUM(i.quantity) FROM pos_sale_items i "
                           "WHERE i.product_id = p.id), 0) AS sold_qty "
                           "FROM pos_products p LEFT JOIN pos_categories c ON c.id = p.category_id "
                           "WHERE p.shop_id = ? ORDER BY sold_qty DESC, p.name ASC LIMIT 20"),
            {shopId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<qint64> DatabaseHelper::insertProduct(QString shopId, QString name,
                                                  std::optional<QString> barcode,
                                                  std::optional<qint64> categoryId, double buyingPrice,
                                                  double price, qint64 stock,
                                                  std::optional<QString> imagePath)
{
    // Copied before the job is handed over, so a change of session while the job waits does not
    // alter whose right is checked or whose name goes on the move.
    const QString role = SessionService::currentRole;
    const QString sessionUsername = SessionService::currentUsername;
    auto job = [=, this](Connection& db) {
        // A product created with no stock needs no stock right. The check comes before the
        // transaction, so a refusal happens with nothing written.
        if (stock != 0)
            _requirePermission(db, shopId, role, QStringLiteral("add_stock"));
        Transaction tx(db);
        const qint64 id = db.insert(
            QStringLiteral("INSERT INTO pos_products (shop_id, category_id, name, "
                           "buying_price, price, barcode, image_path, stock) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, 0)"),
            {shopId, orNull(categoryId), name, buyingPrice, price, orNull(barcode), orNull(imagePath)});
        // The row was inserted with 0 and this move brings it to the requested level: for a stock
        // of 12, the move is +12 and the level ends at 12. Inserting 12 above would end at 24.
        _recordStockMove(db, stock, id, QStringLiteral("initial"), shopId, std::nullopt, sessionUsername);
        tx.commit();
        return id;
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::updateProduct(qint64 id, QString name, std::optional<QString> barcode,
                                            std::optional<qint64> categoryId, double buyingPrice,
                                            double price, std::optional<QString> imagePath, qint64 stock,
                                            std::optional<qint64> originalStock)
{
    const QString role = SessionService::currentRole;
    const QString sessionUsername = SessionService::currentUsername;
    auto job = [=, this](Connection& db) {
        // The shop is taken from the stored row because the caller passes only the product id. An
        // unknown id ends the job quietly, without an error.
        const auto current =
            db.queryOne(QStringLiteral("SELECT shop_id, stock FROM pos_products WHERE id = ?"), {id});
        if (!current)
            return;
        const QString shopId = current->value(QStringLiteral("shop_id")).toString();
        // Against the stock the editor started from, so moves made meanwhile (sales, pulls) are kept.
        const qint64 start =
            originalStock ? *originalStock : wholeNumber(current->value(QStringLiteral("stock")));
        // Suppose the editor opened at 10, two units were sold meanwhile and the user enters 15:
        // the difference is 5, and the stored 8 becomes 13, keeping the sale. Without
        // originalStock the base is the stored 8, the difference is 7 and the level ends at
        // exactly 15.
        const qint64 difference = stock - start;
        // Lowering the stock needs the right as well; editing just the name, prices or category
        // does not.
        if (difference != 0)
            _requirePermission(db, shopId, role, QStringLiteral("add_stock"));
        Transaction tx(db);
        // The stock is left out of this statement on purpose: it changes through the move below,
        // which is also what carries the change to other devices.
        const int changed = db.execute(
            QStringLiteral("UPDATE pos_products SET category_id = ?, name = ?, "
                           "buying_price = ?, price = ?, barcode = ?, image_path = ? "
                           "WHERE id = ?"),
            {orNull(categoryId), name, buyingPrice, price, orNull(barcode), orNull(imagePath), id});
        // A product deleted since it was read gets no move of its own.
        if (changed > 0)
            _recordStockMove(db, difference, id, QStringLiteral("adjust"), shopId, std::nullopt,
                             sessionUsername);
        tx.commit();
    };
    co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::deleteProduct(qint64 id)
{
    auto job = [=](Connection& db) {
        db.execute(QStringLiteral("DELETE FROM pos_products WHERE id = ?"), {id});
    };
    co_await _worker.run(job);
}

// ---- Categories ----

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getCategories(QString shopId)
{
    auto job = [=](Connection& db) {
        return db.query(QStringLiteral("SELECT * FROM pos_categories WHERE shop_id = ? ORDER BY name"),
                        {shopId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<qint64> DatabaseHelper::insertCategory(QString shopId, QString name, double taxPercent)
{
    auto job = [=](Connection& db) {
        return db.insert(
            QStringLiteral("INSERT INTO pos_categories (shop_id, name, tax_percent) VALUES (?, ?, ?)"),
            {shopId, name, taxPercent});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::updateCategory(qint64 id, QString name, double taxPercent)
{
    auto job = [=](Connection& db) {
        db.execute(QStringLiteral("UPDATE pos_categories SET name = ?, tax_percent = ? WHERE id = ?"),
                   {name, taxPercent, id});
    };
    co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::deleteCategory(qint64 id)
{
    auto job = [=](Connection& db) {
        Transaction tx(db);
        // Products are detached before their category goes, so none is left pointing at a removed
        // row. They stay in the shop without a category, and the product reads then give them a
        // NULL category tax.
        db.execute(QStringLiteral("UPDATE pos_products SET category_id = NULL WHERE category_id = ?"), {id});
        db.execute(QStringLiteral("DELETE FROM pos_categories WHERE id = ?"), {id});
        tx.commit();
    };
    co_await _worker.run(job);
}

// ---- Promotions ----

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getPromotions(QString shopId)
{
    // The inner join supplies the product's name and barcode, and leaves out a promotion whose
    // product no longer exists.
    auto job = [=](Connection& db) {
        return db.query(QStringLiteral("SELECT pr.*, p.name AS product_name, p.barcode AS product_barcode "
                                       "FROM pos_promotions pr JOIN pos_products p ON p.id = pr.product_id "
                                       "WHERE pr.shop_id = ? ORDER BY p.name"),
                        {shopId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<std::optional<QVariantMap>> DatabaseHelper::getPromotionForProduct(qint64 productId)
{
    // LIMIT 1 fits the rule kept by insertPromotion, which leaves one promotion for a product in
    // its shop.
    auto job = [=](Connection& db) {
        return db.queryOne(QStringLiteral("SELECT * FROM pos_promotions WHERE product_id = ? LIMIT 1"),
                           {productId});
    };
    co_return co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::insertPromotion(QString shopId, qint64 productId, QString discountType,
                                              double discountValue)
{
    // One transaction, so a failed insert does not leave the product without its old promotion.
    auto job = [=](Connection& db) {
        Transaction tx(db);
        // Replaces instead of adding, so the delete must come before the insert; the other way
        // round it would remove the new row too. The product ends up with a fresh row and creation
        // date, whereas updatePromotion edits the existing row and keeps its date.
        db.execute(QStringLiteral("DELETE FROM pos_promotions WHERE shop_id = ? AND product_id = ?"),
                   {shopId, productId});
        db.insert(
            QStringLiteral("INSERT INTO pos_promotions (shop_id, product_id, discount_type, discount_value, "
                           "created_date) VALUES (?, ?, ?, ?, ?)"),
            {shopId, productId, discountType, discountValue, _now()});
        tx.commit();
    };
    co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::updatePromotion(qint64 id, QString discountType, double discountValue)
{
    auto job = [=](Connection& db) {
        db.execute(
            QStringLiteral("UPDATE pos_promotions SET discount_type = ?, discount_value = ? WHERE id = ?"),
            {discountType, discountValue, id});
    };
    co_await _worker.run(job);
}

QCoro::Task<> DatabaseHelper::deletePromotion(qint64 id)
{
    auto job = [=](Connection& db) {
        db.execute(QStringLiteral("DELETE FROM pos_promotions WHERE id = ?"), {id});
    };
    co_await _worker.run(job);
}

// ---- Purchases ----

QCoro::Task<> DatabaseHelper::recordPurchase(QString shopId, QString barcode, QString name,
                                             std::optional<qint64> categoryId, double buyingPrice,
                                             double sellingPrice, qint64 quantity, QString username)
{
    const QString role = SessionService::currentRole;
    const QString sessionUsername = SessionService::currentUsername;
    auto job = [=, this](Connection& db) {
        // Asked whatever the quantity, unlike the product editor, because a purchase can also
        // rewrite a product's prices, name and category.
        _requirePermission(db, shopId, role, QStringLiteral("add_stock"));
        Transaction tx(db);
        std::optional<QVariantMap> match;
        // An empty barcode is not looked up, so a purchase without one creates a new product even
        // if the name is already in use.
        if (!barcode.isEmpty())
            match = db.queryOne(QStringLiteral("SELECT id, name, stock, buying_price FROM pos_products "
                                               "WHERE shop_id = ? AND barcode = ? LIMIT 1"),
                                {shopId, barcode});
        qint64 productId = 0;
        QString productName = name;
        // A known product keeps its stored name when the purchase gives none. The resulting
        // productName is used for the product, for the note of the move and for the purchase row.
        if (match) {
            productId = match->value(QStringLiteral("id")).toLongLong();
            if (name.isEmpty())
                productName = match->value(QStringLiteral("name")).toString();
            const qint64 held = wholeNumber(match->value(QStringLiteral("stock")));
            const double heldPrice = match->value(QStringLiteral("buying_price")).toDouble();
            // Average cost weighted by quantity: 10 units held at 2.00 plus 5 bought at 3.00 give
            // 35 / 15, stored as 2.33. With nothing held, or a negative level, there is no old
            // cost to blend, so the new price is taken as it is. The second test keeps the divisor
            // at 1 or more, for instance when 4 are held and the quantity is -4.
            const double averaged =
                held < 1 || held + quantity < 1
                    ? buyingPrice
                    : (static_cast<double>(held) * heldPrice + static_cast<double>(quantity) * buyingPrice) /
                          static_cast<double>(held + quantity);
            // Category and selling price are overwritten with those of the purchase, so passing no
            // category clears the stored one. The held quantity was read before the move below, as
            // the average needs the level without the new units.
            db.execute(QStringLiteral("UPDATE pos_products SET name = ?, category_id = ?, buying_price = ?, "
                                      "price = ? WHERE id = ?"),
                       {productName, orNull(categoryId), Money::round(averaged, 2), sellingPrice, productId});
        } else {
            // There is no earlier cost to average here, so the buying price is stored unrounded.
            // An empty barcode becomes NULL, so later lookups by barcode do not match it.
            productId =
                db.insert(QStringLiteral("INSERT INTO pos_products (shop_id, category_id, barcode, name, "
                                         "buying_price, price, stock) VALUES (?, ?, ?, ?, ?, ?, 0)"),
                          {shopId, orNull(categoryId), barcode.isEmpty() ? QVariant() : QVariant(barcode),
                           name, buyingPrice, sellingPrice});
        }
        _recordStockMove(db, quantity, productId, QStringLiteral("purchase"), shopId, productName,
                         sessionUsername);
        // Keeps the price paid for this delivery, not the average that went to the product. The
        // username passed by the caller is stored here, while the stock move carries the session's
        // username.
        db.insert(QStringLiteral("INSERT INTO pos_purchases (shop_id, product_id, product_name, category_id, "
                                 "buying_price, selling_price, quantity, purchase_date, username) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {shopId, productId, productName, orNull(categoryId), buyingPrice, sellingPrice, quantity,
                   _now(), username});
        tx.commit();
    };
    co_await _worker.run(job);
}

QCoro::Task<QList<QVariantMap>> DatabaseHelper::getPurchases(QString shopId)
{
    auto job = [=](Connection& db) {
        return db.query(QStringLiteral("SELECT * FROM pos_purchases WHERE shop_id = ? "
                                       "ORDER BY purchase_date DESC LIMIT 50"),
                        {shopId});
    };
    co_return co_await _worker.run(job);
}

// ---- Product workbook ----

QCoro::Task<std::optional<qint64>> DatabaseHelper::importProductRow(QString shopId, QVariantMap row,
                                                                    std::optional<qint64> categoryId,
                                                                    std::optional<qint64> productId)
{
    const QString role = SessionService::currentRole;
    const QString sessionUsername = SessionService::currentUsername;
    auto job = [=, this](Connection& db) {
        // A key missing from the row reads as empty text or 0, so a row without a stock value asks
        // for a level of 0.
        const QString categoryName = row.value(QStringLiteral("category_name")).toString();
        const double categoryTax = row.value(QStringLiteral("category_tax")).toDouble();
        const qint64 stock = row.value(QStringLiteral("stock")).toLongLong();
        const QVariant barcode = row.value(QStringLiteral("barcode"));
        const QVariant imagePath = row.value(QStringLiteral("image_path"));

        // The right is asked before anything of the row is written.
        std::optional<QVariantMap> stored;
        if (productId)
            stored = db.queryOne(QStringLiteral("SELECT stock FROM pos_products WHERE id = ?"), {*productId});
        // Three cases: a stored product gets the difference, so 20 in the row against 12 stored
        // gives 8; an id whose product is gone gives 0, as no product will be written; a row
        // without an id brings its whole stock as new.
        const qint64 change = stored      ? stock - wholeNumber(stored->value(QStringLiteral("stock")))
                              : productId ? 0
                                          : stock;
        if (change != 0)
            _requirePermission(db, shopId, role, QStringLiteral("add_stock"));

        Transaction tx(db);
        // A given id overwrites that category's name and tax. Without an id, a category name
        // creates a new category, and no name leaves the product without one.
        std::optional<qint64> category = categoryId;
        if (category)
            db.execute(QStringLiteral("UPDATE pos_categories SET name = ?, tax_percent = ? WHERE id = ?"),
                       {categoryName, categoryTax, *category});
        else if (!categoryName.isEmpty())
            category = db.insert(
                QStringLiteral("INSERT INTO pos_categories (shop_id, name, tax_percent) VALUES (?, ?, ?)"),
                {shopId, categoryName, categoryTax});

        // The order matches the column lists of both statements below: the update appends the id
        // for its WHERE, the insert puts the shop in front. Changing one of the three means
        // changing the others.
        const QVariantList values{orNull(category),
                                  row.value(QStringLiteral("name")),
                                  row.value(QStringLiteral("buying_price")).toDouble(),
                                  row.value(QStringLiteral("price")).toDouble(),
                                  barcode.isNull() ? QVariant() : barcode,
                                  imagePath.isNull() ? QVariant() : imagePath};
        // When an id was given but its product is gone, neither branch runs and the product is not
        // created again; the category written above is still committed.
        if (stored) {
            db.execute(QStringLiteral("UPDATE pos_products SET category_id = ?, name = ?, buying_price = ?, "
                                      "price = ?, barcode = ?, image_path = ? WHERE id = ?"),
                       values + QVariantList{*productId});
            _recordStockMove(db, change, *productId, QStringLiteral("adjust"), shopId, std::nullopt,
                             sessionUsername);
        } else if (!productId) {
            const qint64 id = db.insert(
                QStringLiteral("INSERT INTO pos_products (shop_id, category_id, name, buying_price, price, "
                               "barcode, image_path, stock) VALUES (?, ?, ?, ?, ?, ?, ?, 0)"),
                QVariantList{shopId} + values);
            _recordStockMove(db, stock, id, QStringLiteral("initial"), shopId, std::nullopt, sessionUsername);
        }
        tx.commit();
        // Returned so the caller can pass the id on with later rows of the same category. Nothing
        // here looks a category up by name, so a second row without the id would ask for another
        // insert.
        return category;
    };
    co_return co_await _worker.run(job);
}

#pragma once

#include "await.h"
#include "screens/add_product_dialog.h"
#include "screens/product_management_screen.h"
#include "services/database_helper.h"
#include "temp_env.h"
#include "widgets/busy_button.h"
#include "widgets/list_page.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

// A registered shop in a real database file, signed in as admin, and a shown navigator for the
// screens to live in.
class CatalogueTest : public TempEnvTest
{
protected:
    static inline const QString shop = QStringLiteral("shop-1");

    void SetUp() override;
    void TearDown() override;

    static DatabaseHelper& store() { return DatabaseHelper::instance(); }
    static void signIn(const QString& role);
    static void setRight(const QString& role, const QString& key, bool allowed);
    static QVariant scalar(const QString& sql, const QVariantList& params = {});
    static qint64 count(const QString& table);

    struct Product
    {
        QString name = QStringLiteral("Tea");
        std::optional<QString> barcode = std::nullopt;
        double buyingPrice = 1.0;
        double price = 2.5;
        qint64 stock = 10;
        std::optional<qint64> categoryId = std::nullopt;
        std::optional<QString> imagePath = std::nullopt;
    };
    static qint64 givenProduct(const Product& product);
    static QVariantMap productRow(qint64 id);
    // Sells `quantity` of the product through the store's own sale operation.
    static void givenSale(qint64 productId, qint64 quantity);

    // Shows the page as the navigator's only page.
    void show(Page* page, int width = 1000, int height = 700);

    // The text of the newest message bar in the window of `widget`, or empty.
    static QString snackBarText(QWidget* widget);

    // The shown top-level dialog of that type, waiting for it to appear.
    template <typename Dialog>
    static Dialog* waitForDialog()
    {
        Dialog* found = nullptr;
        auto probe = [&found] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        };
        waitFor(probe);
        return found;
    }
    static bool waitFor(const std::function<bool()>& condition);

    std::unique_ptr<Navigator> nav;
};

// Answers "tavlo/file_selector" in place of the plug-in while it lives.
class FakeFileSelector
{
public:
    FakeFileSelector();
    ~FakeFileSelector();
    FakeFileSelector(const FakeFileSelector&) = delete;
    FakeFileSelector& operator=(const FakeFileSelector&) = delete;

    // What the next dialog answers: a path, or none for a cancel.
    std::optional<QString> answer;
    QStringList methods;
    QVariantMap lastArgs;
};

class ProductManagementScreenTestAccess
{
public:
    explicit ProductManagementScreenTestAccess(ProductManagementScreen* screen) : s(screen) {}

    ListPage* list() const { return s->_list; }
    int loads() const { return s->_loads; }
    QToolButton* deleteButton() const { return s->_deleteButton; }
    QToolButton* importButton() const { return s->_importButton; }
    QToolButton* newButton() const { return s->_newButton; }
    QStringList shownNames() const
    {
        QStringList names;
        for (int i = 0; i < s->_list->shownCount(); ++i)
            names << s->_list->model()->rowAt(i).value(QStringLiteral("name")).toString();
        return names;
    }
    QList<qint64> shownIds() const
    {
        QList<qint64> ids;
        for (int i = 0; i < s->_list->shownCount(); ++i)
            ids << s->_list->model()->rowAt(i).value(QStringLiteral("id")).toLongLong();
        return ids;
    }
    std::optional<qint64> selectedId() const
    {
        const auto row = s->_list->selectedRow();
        if (!row)
            return std::nullopt;
        return row->value(QStringLiteral("id")).toLongLong();
    }
    // A tap on the shown row, in the given column.
    void tapRow(int row, int column = 1) const
    {
        QTableView* view = s->_list->view();
        view->scrollTo(s->_list->model()->index(row, column));
        const QRect cell = view->visualRect(s->_list->model()->index(row, column));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
    QString cellText(int row, int column) const
    {
        return s->_list->model()->index(row, column).data().toString();
    }
    QVariant cellData(int row, int column, int role) const
    {
        return s->_list->model()->index(row, column).data(role);
    }

    ProductManagementScreen* s;
};

class AddProductDialogTestAccess
{
public:
    explicit AddProductDialogTestAccess(AddProductDialog* dialog) : d(dialog) {}

    QLineEdit* barcode() const { return d->_barcodeController; }
    QLineEdit* name() const { return d->_nameController; }
    QLineEdit* buyingPrice() const { return d->_buyingPriceController; }
    QLineEdit* price() const { return d->_priceController; }
    QLineEdit* stock() const { return d->_stockController; }
    QComboBox* category() const { return d->_category; }
    QPushButton* pictureBox() const { return d->_pictureBox; }
    BusyButton* save() const { return d->saveButton(); }
    std::optional<qint64> productId() const { return d->_productId; }
    std::optional<QString> imagePath() const { return d->_imagePath; }
    bool canEditStock() const { return d->_canEditStock; }
    QString title() const;
    // The error line under a field, empty when none shows.
    QString errorOf(QLineEdit* field) const;
    QString noticeText() const;
    // Sets a field's text as typing does (its change signals fire).
    static void type(QLineEdit* field, const QString& text) { field->setText(text); }

    AddProductDialog* d;
};

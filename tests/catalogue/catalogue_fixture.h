#pragma once

#include "await.h"
#include "screen_fixture.h"
#include "screens/add_product_dialog.h"
#include "screens/product_management_screen.h"
#include "services/database_helper.h"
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

// The shared screen fixture with the shop registered, and what the catalogue tests add to it.
class CatalogueTest : public ScreenTest
{
protected:
    void SetUp() override;

    static void setRight(const QString& role, const QString& key, bool allowed);
    // Sells `quantity` of the product through the store's own sale operation.
    static void givenSale(qint64 productId, qint64 quantity);
    using StoreTest::givenSale;

    // The visible dialog of that type over the root, failing the test when none opens.
    template <typename Dialog>
    Dialog* waitForDialog() const
    {
        Dialog* dialog = openDialog<Dialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    // Double-clicks the button as the window system delivers it (the second press arrives while
    // the first one's work runs) and answers the one confirmation that opens, failing the test
    // when another one opens too.
    void doubleClickAndConfirmOnce(QWidget* button) const;
    static bool waitFor(const std::function<bool()>& condition)
    {
        const bool met = waitUntil(condition);
        EXPECT_TRUE(met);
        return met;
    }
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

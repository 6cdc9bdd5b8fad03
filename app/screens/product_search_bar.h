#pragma once

#include <QFrame>
#include <QVariantMap>

class ProductListModel;
class QLineEdit;
class ProductSuggestionList;
class QToolButton;
class QAction;

// The search row of the selling screen (first button, scan, search field, keyboard mode) with the
// type-ahead suggestions under it. In the compact form the first button opens the product sheet
// instead of showing the top sellers. The bar only reports what was pressed: the screen decides.
class ProductSearchBar : public QFrame
{
    Q_OBJECT
public:
    explicit ProductSearchBar(ProductListModel* suggestions, QWidget* parent = nullptr);

    void setCompact(bool compact);
    bool isCompact() const { return _compact; }
    void setSoftKeyboardOn(bool on);
    // Texts and icons anew (language or theme changed).
    void retranslate();
    // Shows or hides the suggestion box after the suggestions changed.
    void updateSuggestions();

    QLineEdit* field() const { return _field; }
    ProductSuggestionList* suggestionList() const { return _list; }

    static constexpr int maxSuggestionHeight = 220;

signals:
    void firstButtonPressed();
    void scanPressed();
    void keyboardPressed();
    void clearPressed();
    void submitted();
    void suggestionTapped(const QVariantMap& row);

private:
    QToolButton* iconAction(const char* objectName, bool accent);

    ProductListModel* _suggestions;
    QToolButton* _first;
    QToolButton* _scan;
    QLineEdit* _field;
    QAction* _clear;
    QAction* _searchMark;
    QToolButton* _keyboard;
    QFrame* _box;
    ProductSuggestionList* _list;
    bool _compact = false;
    bool _softKeyboardOn = false;
};

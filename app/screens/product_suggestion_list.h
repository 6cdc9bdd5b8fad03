#pragma once

#include <QAbstractScrollArea>
#include <QVariantMap>

class ProductListModel;

// The type-ahead list under the search field. Rows are all of one height, so only the rows in
// view are looked at and painted: a query that matches most of a large catalogue costs the same
// as one that matches three products.
class ProductSuggestionList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ProductSuggestionList(ProductListModel* model, QWidget* parent = nullptr);

    ProductListModel* model() const { return _model; }
    int rowCount() const;
    // A row's tile in viewport coordinates.
    QRect rowRect(int row) const;
    int rowAt(const QPoint& viewportPoint) const;

    static constexpr int rowHeight = 54;

signals:
    void rowTapped(const QVariantMap& row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBar();
    void paintRow(QPainter* p, const QRect& r, const QVariantMap& row, bool first, bool hovered) const;

    ProductListModel* _model;
    int _hovered = -1;
    int _pressed = -1;
};

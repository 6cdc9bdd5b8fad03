#pragma once

#include <QVariantMap>
#include <QWidget>

class ProductGridView;
class ProductListModel;
class QLabel;

// The product grid of the compact layout, as a sheet over the dimmed page. It can be dragged
// between half and nearly all of the page's height, and closes when dragged below half, by its
// close button, a click on the dimmed part or Escape. It lives until it is closed.
class ProductSheet : public QWidget
{
    Q_OBJECT
public:
    ProductSheet(ProductListModel* products, QWidget* page);

    ProductGridView* grid() const { return _grid; }
    double heightFraction() const { return _fraction; }
    // The fraction the sheet follows while dragged; below the minimum on release it closes.
    void dragTo(double fraction);
    void finishDrag();
    void dismiss();
    void retranslate();

    static constexpr double minFraction = 0.5;
    static constexpr double maxFraction = 0.95;
    static constexpr double startFraction = 0.85;

signals:
    void productTapped(const QVariantMap& row);
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QWidget* _panel;
    QWidget* _handleArea;
    QLabel* _title;
    ProductGridView* _grid;
    double _fraction = startFraction;
    double _dragFraction = startFraction;
    int _dragStartY = -1;
    double _dragStartFraction = startFraction;
    bool _closing = false;
};

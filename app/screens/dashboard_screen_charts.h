#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QBarSeries;
class QCategoryAxis;
class QPieSeries;

// A bar chart of the dashboard: at most the first 7 rows (delivered newest first), oldest at the
// left, one bar per row, a value axis from 0 to 1.15 times the largest value.
class DashboardBarChart : public QChartView
{
    Q_OBJECT
public:
    static constexpr int maxBars = 7;
    static constexpr int barWidth = 14;
    static constexpr int chartHeight = 150;

    DashboardBarChart(const QList<QVariantMap>& rows, const QString& labelKey, const QColor& colour,
                      QWidget* parent = nullptr);

    // 2400 -> "2k", 2600 -> "3k", 999.9 -> "999".
    static QString axisLabel(double value);
    // The last 5 characters of a longer text: "2025-03-14" -> "03-14".
    static QString barLabel(const QString& text);
    // 1.15 times the largest value, or 1 when that is 0.
    static double axisTop(const QList<double>& values);

    const QList<double>& values() const { return _values; }
    const QStringList& barLabels() const { return _labels; }
    double top() const { return _top; }
    // The value axis labels from the bottom up.
    QStringList valueLabels() const;

private:
    void _fitBarWidth();

    QList<double> _values;
    QStringList _labels;
    double _top = 1;
    QBarSeries* _series = nullptr;
    QCategoryAxis* _valueAxis = nullptr;
};

// The donut of the product groups with its legend: a section per row sized by its amount, the
// legend line of each with its share rounded to a whole percent.
class DashboardDonut : public QWidget
{
    Q_OBJECT
public:
    static constexpr int bandHeight = 160;
    static constexpr int legendWidth = 130;

    DashboardDonut(const QList<QVariantMap>& rows, const QList<QColor>& colours, QWidget* parent = nullptr);

    // amount / sum x 100 rounded, and "%"; "0%" when the sum is 0.
    static QString percentText(double amount, double sum);

    QChartView* chartView() const { return _view; }
    const QStringList& percentages() const { return _percentages; }
    QPieSeries* series() const { return _series; }

private:
    QChartView* _view;
    QPieSeries* _series;
    QStringList _percentages;
};

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>

// The opening page's purchase-versus-sales chart: two lines over the same points, each
// with its dots and a light area under it, a value axis, point labels and a legend.
// It only draws what it is given.
class SimpleBarChart : public QWidget
{
    Q_OBJECT
    // The legend's words, purchases first: the window's language pass rewrites them.
    Q_PROPERTY(QStringList i18nTexts READ legendTexts WRITE setLegendTexts)

public:
    using Points = QList<std::pair<QString, double>>;

    explicit SimpleBarChart(QWidget* parent = nullptr);

    void setData(const Points& data);
    void setPurchaseData(const Points& data);
    // Off for a role that may not view purchases: the purchases' line and its legend entry
    // are not drawn, whatever purchase data was given.
    void setShowsPurchases(bool shows);
    bool showsPurchases() const { return m_showsPurchases; }
    const Points& salesData() const { return m_data; }
    const Points& purchaseData() const { return m_purchaseData; }
    QStringList legendTexts() const { return m_legend; }
    void setLegendTexts(const QStringList& texts);

    // The value written beside each of the five grid lines, bottom first, for the largest
    // value drawn; and which points carry a label.
    static QStringList axisTexts(double largestValue);
    static QList<int> labelledPoints(int pointCount);
    // The same, with at most `maxLabels` labels (at least one), so that a narrow chart does
    // not write its dates over each other.
    static QList<int> labelledPoints(int pointCount, int maxLabels);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Points m_data;
    Points m_purchaseData;
    bool m_showsPurchases = true;
    QStringList m_legend{QStringLiteral("Purchase"), QStringLiteral("Sales")};
};

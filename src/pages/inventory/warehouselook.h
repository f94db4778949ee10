#pragma once

#include <QColor>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// The look of the warehouse page and its transfer form: colours, cards with a soft
// shadow, stat cards, button variants picked by the "variant" property, and the page's
// style sheet.
namespace WarehouseLook {

inline constexpr char kPrimary[] = "#2563eb";
inline constexpr char kSuccess[] = "#16a34a";
inline constexpr char kWarning[] = "#d97706";
inline constexpr char kDanger[] = "#dc2626";
inline constexpr char kPurple[] = "#7c3aed";

// Fixed-point text with thousands separators in the English locale: 1,234.50.
QString fmt(double v, int decimals);
void setVariant(QPushButton* b, const char* variant);
void addShadow(QWidget* w);
// Made on `parent`, where the page puts them, so each widget is styled once as it is made.
QFrame* makeCard(const QString& objName, QWidget* parent);
void styleTable(QTableWidget* t, bool selectable);
QTableWidgetItem* numItem(const QString& text, const QColor& color, bool bold);

struct Stat
{
    QFrame* frame = nullptr;
    QLabel* value = nullptr;
};
Stat makeStat(const QString& title, const QString& accent, QWidget* parent);

QString pageStyleSheet();
// The colour of a transfer status in the history.
QString statusColour(const QString& status);

} // namespace WarehouseLook

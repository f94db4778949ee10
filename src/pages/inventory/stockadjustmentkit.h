#pragma once

#include <QString>
#include <Qt>

class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

// The look shared by the stock adjustment page, its new-adjustment dialog and the
// dialog's product suggestions: white rounded cards, fields of one height with a drawn
// arrow, small captions, chips, emoji tiles, a flat table with an in-table empty message
// and a red outline button. Widgets come back without a parent; the caller's layout
// gives them one.
namespace StockAdjustmentKit {

inline constexpr int kFieldH = 36;
inline constexpr char kCaptionCss[] =
    "color:#64748b; font-size:11px; font-weight:700; background:transparent; border:none;";
inline constexpr char kMutedCss[] = "color:#64748b; font-size:12px; background:transparent; border:none;";

// The 16 x 16 down-chevron of the fields, drawn once per run into the program's private
// image folder.
QString chevronPath();
void polishField(QWidget* w);
QLabel* caption(const QString& text);
QFrame* surface(const QString& objName, int radius);
QLabel* chip(const QString& text, const QString& fg, const QString& bg);
QLabel* iconTile(const QString& glyph, int size, const QString& tint, int radius, int fontPx);
void prepareButton(QPushButton* b, int minW);
void styleDangerButton(QPushButton* b);
void styleTable(QTableWidget* t, int rowH);
void addEmptyState(QTableWidget* t, const QString& text);
void setEmptyVisible(QTableWidget* t, bool visible);
void setHeaderAlign(QTableWidget* t, int col, Qt::Alignment a);
QString money(double v);

} // namespace StockAdjustmentKit

#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <array>

class QPainter;

// Code 128 (code set B) symbols of printed documents: painted into a rectangle with the
// module fitted to it (receipts, labels), or drawn as a picture at a given module width
// (HTML documents embed it). Nothing is kept between calls.
namespace Barcode128 {

// White modules left free on each side of the bars, so a reader finds the symbol's edges.
inline constexpr int kQuietModules = 10;

// The characters from space to tilde, in order; everything else is left out. An empty
// result encodes "0", so a symbol always reads back as something.
QString sanitize(const QString& text);

// Element widths in modules from Start to Stop, bar first, alternately bar and space.
QList<int> widths(const QString& raw);

// The same symbol with runs of digits packed two a symbol in code set C where the switch
// pays for itself: shorter, for a number that does not fit its rectangle in set B alone.
QList<int> packedWidths(const QString& raw);

// Modules from Start to Stop in set B, quiet zones excluded: 11 per character plus 35.
int totalModules(const QString& text);

// The widest whole module that lets the bars and both quiet zones fit `maxWidth`, but never
// less than `minModule`.
int fitModule(const QString& text, double maxWidth, int minModule);

// Paints the bars centred in `rect`, every edge on a whole unit, and returns the module
// used. A number set B cannot fit at the minimum is packed where that fits; otherwise a
// minimum the rectangle cannot hold gives way to the widest module that fits, so
// the bars never leave the rectangle; when even one unit a module does not fit, nothing is
// painted and 0 is returned.
int paint(QPainter& p, const QRectF& rect, const QString& text, int minModule);

// The symbol with both quiet zones on white, `moduleDots` a module and `heightDots` high.
QImage image(const QString& text, int moduleDots, int heightDots);

// The standard's bar/space patterns of symbol values 0 to 106 (106 is Stop with its
// termination bar).
const std::array<const char*, 107>& table();

} // namespace Barcode128

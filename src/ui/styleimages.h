#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QPainter;

// Images that style sheets point at with "url(...)" (combo-box arrows, check marks and the
// like) are drawn by the program, not shipped. A style sheet can only name a file, so each
// image is written once per process into a folder of this process's own: a private
// temporary folder made with a random name and owner-only rights. Nothing is ever read from
// or written to a fixed name in the shared temporary folder, where anyone could plant a
// file or a link under that name.
namespace StyleImages {

// The path of the image `name` ("chevron-down", ...) of `size` pixels, drawn by `paint` on a
// transparent canvas the first time it is asked for (and again if its file has gone). Use
// it as "url(<path>)". Empty when the private folder cannot be made or the image not
// written; a style rule without its image then simply draws no image.
// `name` must be a plain file name: letters, digits, '-' and '_'.
QString imagePath(const QString& name, const QSize& size, const std::function<void(QPainter&)>& paint);

// The grey down-chevron of combo boxes (24 x 24).
QString chevronDownPath();

// A white tick (16 x 16) for a ticked check box. Style sheets that paint the ticked box's
// background must also name this as the indicator's image, or the box shows a plain filled
// square that reads as neither ticked nor unticked.
QString checkMarkPath();

// The rule that draws the tick: "image: url(...);" with the path quoted, ready to put inside
// a "QCheckBox::indicator:checked { ... }" block. Empty when the image could not be written.
QString checkMarkRule();

// A whole rule that puts the tick into the ticked indicators of `subject` ("QCheckBox",
// "QTableWidget", "QCheckBox#pick"): "<subject>::indicator:checked { image: ...; }". A sheet
// that paints its own indicators appends it after its own rules, so its ticked boxes show
// a tick whatever background it gives them.
QString tickRule(const QString& subject);

} // namespace StyleImages

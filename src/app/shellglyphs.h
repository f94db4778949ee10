#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The main window's small icons are glyphs of the system icon font, drawn at the device
// pixel ratio, so they stay sharp without image files.
namespace ShellGlyphs {

// "Segoe Fluent Icons" when the font database has it, otherwise "Segoe MDL2 Assets";
// looked up once per process.
QString iconFontFamily();
QString glyph(char16_t codePoint);
QPixmap renderGlyph(const QString& glyph, const QColor& color, int size);
// Grey, white when selected: the sidebar's icons.
QIcon makeGlyphIcon(const QString& glyph, int size);
// Black in every state: the header's quick actions.
QIcon makeHeaderGlyphIcon(const QString& glyph, int size);
QString headerStyleSheet(bool dark);

} // namespace ShellGlyphs

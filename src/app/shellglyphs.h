#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

// The main window's small icons are glyphs of an icon font drawn at the device pixel ratio,
// so they stay sharp without image files. The shell names its icons by the code points of
// the Windows icon fonts; each is drawn from the icon font built into the program, so every
// machine shows the same symbol and none shows an empty box.
namespace ShellGlyphs {

// Icons of the header and the sidebar's group rows (the sidebar's own come from ShellMenu).
namespace Icon {
constexpr char16_t Menu = 0xE700;
constexpr char16_t FullScreen = 0xE740;
constexpr char16_t ChevronDown = 0xE70D;
constexpr char16_t ChevronRight = 0xE76C;
constexpr char16_t Item = 0xE71D;
constexpr char16_t PointOfSale = 0xE8CC;
constexpr char16_t Purchase = 0xE896;
constexpr char16_t Add = 0xE710;
constexpr char16_t Sync = 0xE895;
} // namespace Icon

// The family of the built-in icon font, loaded from the program's resources on first use.
QString iconFontFamily();
// The built-in font's character for a shell icon; the code point itself for one the shell
// does not know (it then draws as whatever the font has there).
QString glyph(char16_t codePoint);
// Every shell icon that glyph() maps.
QList<char16_t> knownIcons();
QPixmap renderGlyph(const QString& glyph, const QColor& color, int size);
// Grey, white when selected: the sidebar's icons.
QIcon makeGlyphIcon(const QString& glyph, int size);
// Black in every state: the header's quick actions.
QIcon makeHeaderGlyphIcon(const QString& glyph, int size);
QString headerStyleSheet(bool dark);

} // namespace ShellGlyphs

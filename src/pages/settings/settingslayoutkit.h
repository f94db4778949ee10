#pragma once

#include <QFont>
#include <QList>
#include <QString>

class QFrame;
class QPixmap;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The building blocks every settings panel is made of, so the panels share one look. Each
// returns a new widget or layout without a parent; the caller puts it into a layout.
namespace SettingsKit {

// Every line edit and combo box below `root` gets the compact field look, except the line
// edits inside spin boxes and editable combo boxes, which keep their owner's.
void compactFields(QWidget* root);
// Two lines of rich text: the key small and grey, the value below it; both escaped.
QString keyValueText(const QString& key, const QString& value);
QVBoxLayout* fieldBlock(const QString& label, QWidget* w);
// A panel of the page with its vertical layout (the panel margins) in *rootOut.
QWidget* makePanel(QVBoxLayout** rootOut, int spacing = 14);
// Given the panel they go on, a card and its header are made in their place, so each of their
// widgets is styled once as it is made rather than again at every move.
QFrame* makeCard(QWidget* parent = nullptr);
QWidget* sectionHeader(const QString& icon, const QString& text, const QString& color, const QString& subtitle,
                       QWidget* parent = nullptr);
// A card with its header and divider; the rows go into *contentOut.
QFrame* makeSection(QVBoxLayout** contentOut, const QString& icon, const QString& title, const QString& subtitle,
                    const QString& color, QWidget* parent = nullptr);
QLabel* noteLabel(const QString& text);
QFrame* infoTile(QLabel* l);
// A sign (a colour emoji) drawn once as a picture of `pixelSize`, with `roomAfter` pixels of
// space to its right: laid out as a label's or button's text, a colour emoji is decoded
// from its font again at every layout and paint. Kept in the picture cache.
QPixmap signPicture(const QString& glyph, const QFont& base, int pixelSize, int roomAfter = 0);
// The size a section header's sign is drawn in.
constexpr int kCardSignSize = 15;
// A sign a page will ask signPicture() for.
struct Sign
{
    QString glyph;
    QFont font;
    int pixelSize = 0;
    int roomAfter = 0;
};
// Draws the signs a page will show on a worker thread, ahead of the page's first build (a
// colour emoji takes about a millisecond to decode and draw, and a page of panels has a
// dozen): signPicture() then takes them ready. One it asks for before its worker got to it
// is drawn there, as before.
void prepareSigns(const QList<Sign>& signs);
// How many signs signPicture() had to draw itself, for the checks of the pages.
int signsDrawnOnInterfaceThread();
QPushButton* makeBtn(const QString& text, const QString& color, bool outline, int minWidth, int padX);

} // namespace SettingsKit

#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// The program's font is Bengali, so its Latin letters, symbols and emoji come from fallback
// fonts. Qt finds those once per font size and weight (a long fontconfig match for each
// fallback family it passes over) and decodes each colour emoji once per size, on whichever
// page first shows that size: tens of milliseconds of a first visit. FontWarmup pays this
// ahead, once the window is up: it lays out and draws the program's symbols in the sizes and
// weights of its style sheets, a few pieces a step, each step a short turn of the interface
// thread between the user's events.
class FontWarmup : public QObject
{
    Q_OBJECT

public:
    struct Face
    {
        int pixelSize = 0; // 0: the application font's own size
        int weight = QFont::Normal;
        // Its emoji are drawn too (decoded once), not only found: the sizes the signs of
        // panel lists, section headers and buttons are drawn in.
        bool emoji = false;
    };

    explicit FontWarmup(QObject* parent = nullptr);

    // The sizes and weights of the program's captions, tabs and cards, most used first.
    static QList<Face> programFaces();
    // ASCII and the other symbols of the program's texts that are not emoji.
    static QString programText();
    // Every emoji of the bundled emoji font: the emoji of the program's texts.
    static QString programEmoji();

    // Tests give their own; else the three above, read at the first step.
    void setFaces(const QList<Face>& faces);
    void setSymbols(const QString& text, const QString& emoji);
    // Bangla's runs too (see plan()); else only when the machine is set to Bangla at the
    // first step.
    void setBengaliRuns(bool bengali);
    // How long one step goes on taking pieces (the last piece may run over).
    void setStepBudgetMs(int ms);

    // The first step runs from the event loop, never inside this call; the application's
    // quit stops it.
    void start();
    void stop();
    bool isRunning() const;
    int piecesDone() const { return m_done; }
    int pieceCount() const { return m_count; }
    bool isDone() const { return m_planned && m_done >= m_count; }
    int stepsTaken() const { return m_steps; }
    // One font of each size and weight, kept from the first step on.
    const QList<QFont>& heldFonts() const { return m_fonts; }

signals:
    void stepTaken(int piecesDone, int pieceCount);
    void finished();

private:
    struct Piece
    {
        QFont font;
        QString text;
        bool draw = false;
    };
    void plan();
    void step();
    void run(const Piece& piece);

    QTimer m_timer;
    QElapsedTimer m_since;
    QList<Face> m_faces;
    QString m_text;
    QString m_emoji;
    bool m_facesGiven = false;
    bool m_symbolsGiven = false;
    bool m_planned = false;
    bool m_bengaliRuns = false;
    bool m_bengaliGiven = false;
    int m_budgetMs = 5;
    QList<Piece> m_pieces;
    // Held for as long as the warm-up lives (the window's life): once over its size, Qt's
    // font cache lets go of every size no font object refers to, and with it what was found
    // (a page's cards that paint with sizes of their own met the long search again).
    QList<QFont> m_fonts;
    int m_done = 0;
    int m_count = 0;
    int m_steps = 0;
    double m_spentMs = 0;
    double m_longestStepMs = 0;
    QImage m_canvas;
};

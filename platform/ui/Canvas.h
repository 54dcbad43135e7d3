#pragma once
// TCanvas: the drawing surface handed to owner-draw handlers, over a QPainter.
// Coordinates follow the classic rectangle convention: Right and Bottom lie just outside.
// TextOut and TextRect place the top of the text cell at y, not the baseline.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QImage;

namespace platform {

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    QRect ToQRect() const { return {Left, Top, Right - Left, Bottom - Top}; }
    friend bool operator==(const TRect &, const TRect &) = default;
};

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;
enum TBrushStyle { bsSolid, bsClear };

class TTextLayouts;

class TCanvas {
public:
    // With layouts, texts are measured and drawn from them and laid out only the first time.
    explicit TCanvas(QPainter &painter, TTextLayouts *layouts = nullptr);

    QFont Font() const { return FFont; }
    void SetFont(const QFont &font) { FFont = font; }
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &color) { FFontColor = color; }
    TFontStyles FontStyle() const;
    void SetFontStyle(TFontStyles style);

    void SetBrushColor(const QColor &color) { FBrushColor = color; }
    void SetBrushStyle(TBrushStyle style) { FBrushStyle = style; }

    void FillRect(const TRect &rect);
    int TextWidth(const QString &text) const;
    int TextHeight(const QString &text) const;
    // Text cell at (x, y); with a solid brush the cell is filled first.
    void TextOut(int x, int y, const QString &text);
    // Text cell at (x, y), clipped to rect; with a solid brush the whole rect is filled first.
    void TextRect(const TRect &rect, int x, int y, const QString &text);
    void Draw(int x, int y, const QImage &image);

private:
    void PaintText(int x, int y, const QString &text);

    QPainter &FPainter;
    TTextLayouts *FLayouts;
    QFont FFont;
    QColor FFontColor = Qt::black;
    QColor FBrushColor = Qt::white;
    TBrushStyle FBrushStyle = bsSolid;
};

} // namespace platform

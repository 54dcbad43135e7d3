#pragma once
// Texts laid out once and drawn many times. A list repaints its visible rows many times a second
// while a pass runs, and laying a text out costs more than drawing it. A text drawn from here
// looks, pixel for pixel, as one laid out afresh.
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

#include <vector>

class QPaintDevice;

namespace platform {

class TTextLayouts {
public:
    struct TLayout {
        QStaticText Text; // laid out for the font, its top at the font's ascent above the baseline
        int Width = 0;    // the advance, as the font's metrics on the device give it
    };

    // The layout of text in font on device. The reference holds until the next call.
    const TLayout &Get(const QFont &font, const QPaintDevice *device, const QString &text);
    // How far the layouts of font sit above their baseline, in fractions of a pixel.
    qreal Ascent(const QFont &font, const QPaintDevice *device);

private:
    struct TFontLayouts;
    TFontLayouts &For(const QFont &font, const QPaintDevice *device);

    // A list shows a few dozen texts in two or three fonts: past these it starts afresh.
    static constexpr size_t kMaxFonts = 4;
    static constexpr qsizetype kMaxTexts = 1024;
    struct TFontLayouts {
        QFont Font;
        int Dpi = 0;
        qreal Ascent = 0;
        QHash<QString, TLayout> Texts;
    };
    std::vector<TFontLayouts> FFonts;
};

} // namespace platform

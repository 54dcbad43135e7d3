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
        QStaticText Text; // laid out for the font, its top at LayoutAscent above the baseline
        int Width = 0;    // the advance, as the font's metrics on the device give it
    };
    // What the font's metrics on the device give, and where its layouts sit.
    struct TMetrics {
        int Ascent = 0;
        int Height = 0;
        qreal LayoutAscent = 0;
    };

    // The device the next texts are for, once per paint: the layouts hold for its resolution.
    void UseDevice(const QPaintDevice *device);
    // The layout of text in font. The reference holds until the next call.
    const TLayout &Get(const QFont &font, const QString &text);
    const TMetrics &Metrics(const QFont &font);

private:
    struct TFontLayouts {
        QFont Font;
        TMetrics Metrics;
        QHash<QString, TLayout> Texts;
    };
    TFontLayouts &For(const QFont &font);

    // A list shows a few dozen texts in two or three fonts: past these it starts afresh.
    static constexpr size_t kMaxFonts = 4;
    static constexpr qsizetype kMaxTexts = 1024;
    const QPaintDevice *FDevice = nullptr;
    int FDpi = 0;
    std::vector<TFontLayouts> FFonts;
};

} // namespace platform

/*
 * Caches laid-out texts per font, with each font's metrics, for one device resolution at a time.
 * UseDevice comes first in a paint, as later misses measure on the device it stores.
 */
#include "platform/ui/TextLayouts.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QTransform>

namespace platform {

void TTextLayouts::UseDevice(const QPaintDevice *device)
{
    // Metrics of a font given in points depend on the device's resolution.
    const int dpi = device ? device->logicalDpiY() : 0;
    if (dpi != FDpi)
        FFonts.clear();
    FDevice = device;
    FDpi = dpi;
}

TTextLayouts::TFontLayouts &TTextLayouts::For(const QFont &font)
{
    for (TFontLayouts &f : FFonts)
        if (f.Font == font)
            return f;
    // A fifth font empties the whole cache, which is why returned references last only until the
    // next call.
    if (FFonts.size() >= kMaxFonts)
        FFonts.clear();
    const QFontMetrics metrics(font, FDevice);
    FFonts.push_back({font, {metrics.ascent(), metrics.height(), QFontMetricsF(font, FDevice).ascent()}, {}});
    return FFonts.back();
}

const TTextLayouts::TLayout &TTextLayouts::Get(const QFont &font, const QString &text)
{
    TFontLayouts &f = For(font);
    auto it = f.Texts.constFind(text);
    if (it != f.Texts.cend())
        return *it;
    if (f.Texts.size() >= kMaxTexts)
        f.Texts.clear();
    TLayout layout{QStaticText(text), QFontMetrics(font, FDevice).horizontalAdvance(text)};
    // Set before prepare(), so that a text such as "<b>" is laid out literally and not taken for
    // rich text.
    layout.Text.setTextFormat(Qt::PlainText);
    layout.Text.prepare(QTransform(), font);
    return *f.Texts.insert(text, std::move(layout));
}

const TTextLayouts::TMetrics &TTextLayouts::Metrics(const QFont &font)
{
    return For(font).Metrics;
}

} // namespace platform

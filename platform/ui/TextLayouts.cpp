#include "platform/ui/TextLayouts.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QTransform>

namespace platform {

TTextLayouts::TFontLayouts &TTextLayouts::For(const QFont &font, const QPaintDevice *device)
{
    // Metrics of a font given in points depend on the device's resolution.
    const int dpi = device ? device->logicalDpiY() : 0;
    for (TFontLayouts &f : FFonts)
        if (f.Dpi == dpi && f.Font == font)
            return f;
    if (FFonts.size() >= kMaxFonts)
        FFonts.clear();
    const QFontMetricsF metrics(font, device);
    FFonts.push_back({font, dpi, metrics.ascent(), {}});
    return FFonts.back();
}

const TTextLayouts::TLayout &TTextLayouts::Get(const QFont &font, const QPaintDevice *device, const QString &text)
{
    TFontLayouts &f = For(font, device);
    auto it = f.Texts.constFind(text);
    if (it != f.Texts.cend())
        return *it;
    if (f.Texts.size() >= kMaxTexts)
        f.Texts.clear();
    TLayout layout{QStaticText(text), QFontMetrics(font, device).horizontalAdvance(text)};
    layout.Text.setTextFormat(Qt::PlainText);
    layout.Text.prepare(QTransform(), font);
    return *f.Texts.insert(text, std::move(layout));
}

qreal TTextLayouts::Ascent(const QFont &font, const QPaintDevice *device)
{
    return For(font, device).Ascent;
}

} // namespace platform

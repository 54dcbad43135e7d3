/*
 * Keeps images converted to one size and pixel format, so that drawing by index needs no further
 * scaling. Indexes follow the order of adding and hold until Clear.
 */
#include "platform/ui/ImageList.h"

#include "platform/ui/Canvas.h"

namespace platform {

TImageList::TImageList(QObject *owner, int width, int height) : QObject(owner), FWidth(width), FHeight(height) {}

int TImageList::Add(const QImage &image)
{
    QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The image is stretched to fit, without keeping its proportions.
    if (img.size() != QSize(FWidth, FHeight))
        img = img.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    FImages.push_back(img);
    return Count() - 1;
}

QImage TImageList::Image(int index) const
{
    return index >= 0 && index < Count() ? FImages[index] : QImage();
}

void TImageList::Draw(TCanvas &canvas, int x, int y, int index, bool enabled) const
{
    if (index < 0 || index >= Count())
        return;
    if (enabled) {
        canvas.Draw(x, y, FImages[index]);
        return;
    }
    // Works on a copy in non-premultiplied format, so colour and alpha can be changed
    // independently. Opaque red becomes grey 87 with alpha 127.
    QImage grey = FImages[index].convertToFormat(QImage::Format_ARGB32);
    for (int py = 0; py < grey.height(); ++py) {
        auto *line = reinterpret_cast<QRgb *>(grey.scanLine(py));
        for (int px = 0; px < grey.width(); ++px) {
            const int g = qGray(line[px]);
            line[px] = qRgba(g, g, g, qAlpha(line[px]) / 2);
        }
    }
    canvas.Draw(x, y, grey);
}

} // namespace platform

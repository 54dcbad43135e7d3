#pragma once
// TImageList: equally sized images drawn by index onto a canvas.
#include <QImage>
#include <QObject>
#include <vector>

namespace platform {

class TCanvas;

class TImageList : public QObject {
    Q_OBJECT
public:
    explicit TImageList(QObject *owner = nullptr, int width = 16, int height = 16);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return static_cast<int>(FImages.size()); }

    // Adds an image (scaled to the list's size when it differs) and returns its index.
    int Add(const QImage &image);
    QImage Image(int index) const;
    void Clear() { FImages.clear(); }

    // Draws image `index` with its top-left corner at (x, y); a disabled image is drawn greyed.
    // An index outside the list draws nothing.
    void Draw(TCanvas &canvas, int x, int y, int index, bool enabled = true) const;

private:
    int FWidth;
    int FHeight;
    std::vector<QImage> FImages;
};

} // namespace platform

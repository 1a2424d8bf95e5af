// Pictures kept as their stored JPEG bytes: decoded at the size the bytes hold, scaled whole to the
// size they are shown at, decoded once for the repaints of one frame, and refused when the bytes
// are no picture or would take more than the decoder's allocation bound.

#include "render/stored_picture.h"

#include <QBuffer>
#include <QColor>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// A picture of four coloured quarters, stored as JPEG.
QByteArray Quarters(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, x < w / 2 ? (y < h / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255))
                                           : (y < h / 2 ? qRgb(0, 255, 0) : qRgb(255, 255, 0)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

bool Near(QRgb got, QRgb want)
{
    return std::abs(qRed(got) - qRed(want)) < 40 && std::abs(qGreen(got) - qGreen(want)) < 40 &&
           std::abs(qBlue(got) - qBlue(want)) < 40;
}

TEST(StoredPicture, DecodedAtItsOwnSizeAndFittedWhole)
{
    const QByteArray jpeg = Quarters(320, 240);
    EXPECT_EQ(DecodeStoredPicture(jpeg).size(), QSize(320, 240));

    CStoredPicture stored;
    for (const QSize shown : {QSize(640, 480), QSize(160, 120), QSize(720, 480)}) {
        const QImage picture = stored.Fitted(jpeg, shown);
        ASSERT_EQ(picture.size(), shown);
        // Each corner keeps its quarter's colour: the whole picture, neither cut nor shrunk.
        const int r = shown.width() - 4, b = shown.height() - 4;
        EXPECT_TRUE(Near(picture.pixel(3, 3), qRgb(255, 0, 0))) << shown.width();
        EXPECT_TRUE(Near(picture.pixel(r, 3), qRgb(0, 255, 0))) << shown.width();
        EXPECT_TRUE(Near(picture.pixel(3, b), qRgb(0, 0, 255))) << shown.width();
        EXPECT_TRUE(Near(picture.pixel(r, b), qRgb(255, 255, 0))) << shown.width();
    }
    EXPECT_EQ(stored.Fitted(jpeg, QSize()).size(), QSize(320, 240)); // no size: its own
}

TEST(StoredPicture, TheRepaintsOfOneFrameDecodeItOnce)
{
    CStoredPicture stored;
    const QByteArray first = Quarters(64, 48);
    const qint64 key = stored.Fitted(first, QSize(128, 96)).cacheKey();
    // The same bytes, also as another copy of them: the picture made before.
    EXPECT_EQ(stored.Fitted(first, QSize(128, 96)).cacheKey(), key);
    EXPECT_EQ(stored.Fitted(QByteArray(first.constData(), first.size()), QSize(128, 96)).cacheKey(), key);
    // Another frame, or the same one at another size: a new picture.
    const qint64 next = stored.Fitted(Quarters(48, 64), QSize(128, 96)).cacheKey();
    EXPECT_NE(next, key);
    EXPECT_NE(stored.Fitted(Quarters(48, 64), QSize(64, 48)).cacheKey(), next);
}

TEST(StoredPicture, BytesThatAreNoPictureOrTooLargeGiveNone)
{
    CStoredPicture stored;
    EXPECT_TRUE(DecodeStoredPicture(QByteArray()).isNull());
    EXPECT_TRUE(stored.Fitted(QByteArrayView(), QSize(64, 48)).isNull());
    EXPECT_TRUE(DecodeStoredPicture(QByteArray(5000, '\x5a')).isNull());
    const QByteArray jpeg = Quarters(64, 48);
    EXPECT_TRUE(stored.Fitted(jpeg.left(20), QSize(64, 48)).isNull());
    // A frame header that claims 30000 x 30000 pixels (3.6 GB decoded) is refused, not allocated.
    QByteArray huge = jpeg;
    const qsizetype frame = huge.indexOf("\xFF\xC0");
    ASSERT_GT(frame, 0);
    for (qsizetype at : {frame + 5, frame + 7}) {
        huge[at] = char(30000 >> 8);
        huge[at + 1] = char(30000 & 0xFF);
    }
    EXPECT_TRUE(DecodeStoredPicture(huge).isNull());
}

} // namespace

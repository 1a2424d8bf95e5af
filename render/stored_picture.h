#pragma once
// Pictures a recording keeps as their stored JPEG bytes. One decoder serves every place that shows
// them (the video area, the camera windows, the renderer's compressed frames): it takes the bytes
// as outside input, under a bound on what their decode may allocate, and gives the picture at the
// size its bytes hold, whatever size the recording declares.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <cstdint>

// The picture of `jpeg` at its own size; a null image when the bytes are empty, do not decode or
// would take more than 64 MiB to decode.
QImage DecodeStoredPicture(const QByteArray& jpeg);

// How many decodes DecodeStoredPicture has run in this process (empty bytes run none): what the
// checks that a repaint does not decode its frame again count.
uint64_t StoredPictureDecodeCount();

// The picture of the frame shown last, decoded once and scaled whole to the size it is shown at:
// the repaints of one frame cost no further decode.
class CStoredPicture {
public:
    // `jpeg` decoded and scaled to `size` (kept at its own size when `size` is empty); a null
    // image when it does not decode.
    const QImage& Fitted(QByteArrayView jpeg, QSize size);

private:
    QByteArray m_jpeg;
    QSize m_size;
    QImage m_picture;
    bool m_held = false;
};

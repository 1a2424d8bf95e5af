/*
 * Decodes stored JPEG bytes under a 64 MiB allocation limit and counts each decode; CStoredPicture
 * keeps one decoded, scaled picture so that repeats with the same bytes and size skip decoding.
 */
#include "render/stored_picture.h"

#include <QBuffer>
#include <QImageReader>

#include <atomic>

namespace {

std::atomic<uint64_t> g_decodes{0};

} // namespace

QImage DecodeStoredPicture(const QByteArray& jpeg)
{
    if (jpeg.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAllocationLimit(64);
    // Counted before the read, so bytes that fail to decode still add one.
    g_decodes.fetch_add(1, std::memory_order_relaxed);
    return reader.read();
}

uint64_t StoredPictureDecodeCount()
{
    return g_decodes.load(std::memory_order_relaxed);
}

const QImage& CStoredPicture::Fitted(QByteArrayView jpeg, QSize size)
{
    // The returned reference stays valid until a later call replaces m_picture.
    if (m_held && size == m_size && jpeg == QByteArrayView(m_jpeg))
        return m_picture;
    m_jpeg = jpeg.toByteArray();
    m_size = size;
    m_held = true;
    m_picture = DecodeStoredPicture(m_jpeg);
    if (!m_picture.isNull() && !size.isEmpty() && m_picture.size() != size)
        m_picture = m_picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return m_picture;
}

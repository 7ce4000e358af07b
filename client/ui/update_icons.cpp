/*
 * Loads update icon files for the tree. Each file is read whole under a size cap, then decoded at
 * 16×16, first as an icon and else as a bitmap whose mask colour becomes transparent. Each image
 * is appended under a mutex, so the worker's loads and the tree page's copy through Images() can
 * interleave.
 */
#include <sys/stat.h>

#include <QBuffer>
#include <QImageReader>

#include "client/ui/artwork.h"
#include "client/ui/wizard_env.h"
#include "platform/ui/image_strip.h"
#include "platform/sys/files.h"

namespace klc {
namespace {

// Decodes in the given format at 16×16; refuses pictures larger than
// 256×256 before decoding them.
QImage Decode(const QByteArray& bytes, const char* format) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // With content sniffing off, the "ico" pass decodes only icons, so the bitmap pass and its
    // mask colour apply to bitmaps alone.
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead()) return {};
    QSize size = reader.size();
    // The header's size is checked before any pixel is decoded; an unreadable size refuses the
    // file too.
    if (!size.isValid() || size.width() > CUpdateIcons::kMaxSide || size.height() > CUpdateIcons::kMaxSide)
        return {};
    reader.setScaledSize(QSize(16, 16));
    return reader.read();
}

} // namespace

int32_t CUpdateIcons::Load(const std::string& path) {
    // Read as any product file: a regular file only, never a terminal.
    plat::detail::UniqueFd fd;
    struct stat st {};
    // The size is checked from fstat before reading, and again on what was read, since the file
    // can grow in between.
    if (plat::open_to_read(path, fd) != plat::SysError::Success || ::fstat(fd.get(), &st) != 0 ||
        st.st_size > kMaxFileBytes)
        return -1;
    std::string read;
    if (plat::read_whole_fd(fd.get(), read) != plat::SysError::Success || read.size() > size_t(kMaxFileBytes))
        return -1;
    const QByteArray bytes(read.data(), static_cast<qsizetype>(read.size()));
    QImage image = Decode(bytes, "ico");
    if (image.isNull()) {
        image = Decode(bytes, "bmp");
        if (image.isNull()) return -1;
        image = plat::ui::WithMaskColour(image, kBitmapIconMask);
    } else {
        image = image.convertToFormat(QImage::Format_ARGB32);
    }
    std::lock_guard lock(m_mutex);
    m_images.push_back(image);
    // Indices count on from the tree's own images: the first icon stored gives 1 + 8 - 1 = 8, the
    // second 9.
    return static_cast<int32_t>(m_images.size()) + kFirstIndex - 1;
}

std::vector<QImage> CUpdateIcons::Images() const {
    std::lock_guard lock(m_mutex);
    return m_images;
}

} // namespace klc

/*
 * Wraps Qt MIME data as a platform data object, so code that asks for clipboard formats can read a
 * Qt drag or clipboard payload. It also maps the standard formats to MIME types and builds
 * file-drop blocks. Text, the local files of a URI list, and images (converted to a bottom-up
 * 32-bit DIB) come from fixed Qt types. Registered formats are matched by registering the format
 * name each offered MIME type stands for and comparing numbers. The MIME data is held through a
 * QPointer, so once Qt deletes it every query answers S_FALSE and every read fails.
 */
#include "vinca/control/ole_formats.h"

#include <cstring>
#include <vector>

#include "platform/base/strings.h"
#include "platform/com/object.h"
#include "vinca/model/clipboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QImage>

namespace vinca {

namespace {

constexpr std::string_view kRichText = "Rich Text Format";
// MIME types of this form carry an arbitrary format name between the quotes.
constexpr std::string_view kOtherPrefix = "application/x-qt-windows-mime;value=\"";

// Appends the value's four bytes in the machine's own byte order.
void PutU32(std::string& b, uint32_t v) {
    b.append(reinterpret_cast<const char*>(&v), 4);
}

// The format name a MIME type stands for (empty for the standard ones).
std::string NameOfMime(const QString& mime) {
    const std::string m = mime.toStdString();
    if (m == "text/rtf") return std::string(kRichText);
    if (m == kTreeClipboardMime) return std::string(kTreeClipboardFormat);
    // For example, the prefix followed by Foo and a closing quote gives Foo; the size check rules
    // out the bare prefix.
    if (m.size() > kOtherPrefix.size() && m.compare(0, kOtherPrefix.size(), kOtherPrefix) == 0 &&
        m.back() == '"')
        return m.substr(kOtherPrefix.size(), m.size() - kOtherPrefix.size() - 1);
    return {};
}

// The local files of a URI list; other addresses are no files to drop.
std::vector<std::string> LocalFiles(const QMimeData& mime) {
    std::vector<std::string> paths;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

// A device-independent bitmap: the 40-byte header and 32-bit rows, bottom up.
std::string Dib(const QImage& source) {
    // Converting to RGB32 gives four bytes per pixel, which the bit count and image size fields in
    // the header assume.
    const QImage img = source.convertToFormat(QImage::Format_RGB32);
    std::string b;
    PutU32(b, 40);
    PutU32(b, static_cast<uint32_t>(img.width()));
    PutU32(b, static_cast<uint32_t>(img.height()));
    const uint16_t planes = 1, bits = 32;
    b.append(reinterpret_cast<const char*>(&planes), 2);
    b.append(reinterpret_cast<const char*>(&bits), 2);
    PutU32(b, 0); // no compression
    // The image size in bytes: a 10 by 5 image gives 10 × 5 × 4 = 200.
    PutU32(b, static_cast<uint32_t>(img.width() * img.height() * 4));
    PutU32(b, 3780), PutU32(b, 3780); // 96 dpi
    PutU32(b, 0), PutU32(b, 0);
    // Rows run from the last scanline to the first, because a positive height in the header means
    // the rows are stored bottom up.
    for (int y = img.height() - 1; y >= 0; --y)
        b.append(reinterpret_cast<const char*>(img.constScanLine(y)), static_cast<size_t>(img.width()) * 4);
    return b;
}

class CMimeDataObject final : public plat::IDataObject, public plat::CountedObject {
  public:
    explicit CMimeDataObject(const QMimeData* mime) : m_mime(mime) {}

    plat::HRESULT QueryInterface(plat::REFIID iid, void** out) override {
        if (!out) return plat::E_POINTER;
        *out = nullptr;
        // The output is cleared first, so a refused query leaves it null; only IUnknown and the
        // data interface are answered.
        if (iid != plat::IID_IUnknown && iid != plat::IDataObject::kIID) return plat::E_NOINTERFACE;
        *out = static_cast<plat::IDataObject*>(this);
        AddRef();
        return plat::S_OK;
    }
    plat::ULONG AddRef() override { return add_ref(); }
    plat::ULONG Release() override { return release_ref(); }

    plat::HRESULT QueryGetData(uint32_t format) override {
        const QMimeData* m = m_mime.data();
        if (!m) return plat::S_FALSE;
        bool offered = false;
        switch (format) {
        case plat::CF_TEXT:
            offered = m->hasText();
            break;
        case plat::CF_HDROP:
            // Uses the same local-file filter as GetData, so a file drop is offered only when
            // GetData would yield at least one name.
            offered = !LocalFiles(*m).empty();
            break;
        case plat::CF_BITMAP:
        case plat::CF_DIB:
            offered = m->hasImage();
            break;
        default: {
            // Any other format is offered only if it is a registered format whose name one of the
            // data's MIME types stands for.
            const std::string mime = Mime(format);
            offered = !mime.empty() && m->hasFormat(QString::fromStdString(mime));
        }
        }
        return offered ? plat::S_OK : plat::S_FALSE;
    }

    plat::HRESULT GetData(uint32_t format, std::string& block) override {
        block.clear();
        // Checking again here makes GetData fail for anything not offered, including after the
        // MIME data was deleted, before m_mime is dereferenced.
        if (QueryGetData(format) != plat::S_OK) return plat::E_FAIL;
        const QMimeData& m = *m_mime;
        switch (format) {
        case plat::CF_TEXT:
            block = m.text().toStdString();
            // A trailing zero byte ends the text.
            block.push_back('\0');
            break;
        case plat::CF_HDROP:
            block = oleformats::FileDropBlock(LocalFiles(m));
            break;
        // Both bitmap formats are served as the same DIB bytes.
        case plat::CF_BITMAP:
        case plat::CF_DIB:
            block = Dib(qvariant_cast<QImage>(m.imageData()));
            break;
        default: {
            const QByteArray bytes = m.data(QString::fromStdString(Mime(format)));
            block.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        }
        }
        return plat::S_OK;
    }

  private:
    // The MIME type of a registered format among those the data offers.
    std::string Mime(uint32_t format) const {
        // Numbers below 0xC000 are not registered formats and never match a MIME type here.
        if (format < 0xC000 || !m_mime) return {};
        for (const QString& f : m_mime->formats()) {
            const std::string name = NameOfMime(f);
            // Registering a name returns its format number, so comparing numbers finds the MIME
            // type for the format asked for; the first match wins.
            if (!name.empty() && plat::register_clipboard_format(name) == format) return f.toStdString();
        }
        return {};
    }

    QPointer<const QMimeData> m_mime;
};

} // namespace

plat::ComPtr<plat::IDataObject> MimeDataObject(const QMimeData* mime) {
    return plat::make_object<CMimeDataObject>(mime);
}

namespace oleformats {

// Covers the standard formats only; every other format gets an empty string.
std::string MimeTypeOf(uint32_t format) {
    switch (format) {
    case plat::CF_TEXT:
        return "text/plain";
    case plat::CF_HDROP:
        return "text/uri-list";
    case plat::CF_BITMAP:
    case plat::CF_DIB:
        return "application/x-qt-image";
    default:
        return {};
    }
}

// A header of five 32-bit fields (20 bytes), then each path as UTF-16 ending in a zero character,
// then one more zero character ending the list. For example, the single path a gives 20 + 2 + 2 +
// 2 = 26 bytes, and an empty list gives 22.
std::string FileDropBlock(const std::vector<std::string>& paths) {
    std::string b;
    PutU32(b, 20);              // where the names start
    PutU32(b, 0), PutU32(b, 0); // drop point
    PutU32(b, 0);               // client coordinates
    PutU32(b, 1);               // wide names
    for (const std::string& p : paths) {
        const std::u16string w = plat::utf8_to_utf16(p);
        b.append(reinterpret_cast<const char*>(w.data()), w.size() * 2);
        b.append(2, '\0');
    }
    b.append(2, '\0');
    return b;
}

} // namespace oleformats

} // namespace vinca

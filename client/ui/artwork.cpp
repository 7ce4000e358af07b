/*
 * Loads the client's embedded pictures and image strips from the Qt resource, and maps control ids
 * to object names and string ids to text. Each loader calls EnsureResources first, so the resource
 * is registered once, on first use.
 */
#include "client/ui/artwork.h"

#include "client/engine/errors.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in this global function.
static void InitClientResources() {
    Q_INIT_RESOURCE(client);
}

namespace klc {
namespace {

void EnsureResources() {
    // A function-local static is initialised only once, even with several threads, so the resource
    // is registered a single time.
    static bool done = [] {
        InitClientResources();
        return true;
    }();
    (void)done;
}

} // namespace

QPixmap PagePicture() {
    EnsureResources();
    return QPixmap::fromImage(plat::ui::ReadImage(QStringLiteral(":/client/bitmap154.png"), "PNG"));
}

plat::ui::ImageStrip AnimationFrames() {
    EnsureResources();
    return plat::ui::ImageStrip::FromResource(QStringLiteral(":/client/bitmap160.png"), 16, kStripMask);
}

plat::ui::ImageStrip StateImages() {
    EnsureResources();
    return plat::ui::ImageStrip::FromResource(QStringLiteral(":/client/bitmap135.png"), 16, kStripMask);
}

plat::ui::ImageStrip ItemImages() {
    EnsureResources();
    return plat::ui::ImageStrip::FromResource(QStringLiteral(":/client/bitmap136.png"), 16, kStripMask);
}

QIcon AppIcon() {
    EnsureResources();
    // From the picture: an icon from a file name has every image plugin
    // loaded to tell the file's format from its bytes.
    return QIcon(QPixmap::fromImage(plat::ui::ReadImage(QStringLiteral(":/client/icon128.png"), "PNG")));
}

QString ControlName(int id) {
    // Id 1001 gives "c1001".
    return QStringLiteral("c%1").arg(id);
}

void SetControlId(QWidget* w, int id) {
    w->setObjectName(ControlName(id));
}

QString ClientText(int id) {
    // A string id with no text gives an empty QString.
    return QString::fromStdString(LoadClientString(id).value_or(std::string()));
}

} // namespace klc

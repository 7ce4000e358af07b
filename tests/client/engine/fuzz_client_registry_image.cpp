// Reads arbitrary bytes as a registry image, the copy of the registry a
// killed run kept beside the journal for the next start to undo a module's
// registration with. Nothing may crash, and an image read writes a text that
// reads back as the same image.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "client/engine/registry_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<klc::RegistryImage> image =
        klc::RegistryImage::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!image) return 0;
    const std::string text = image->Text();
    const std::optional<klc::RegistryImage> again = klc::RegistryImage::Parse(text);
    if (!again || again->Text() != text) std::abort();
    return 0;
}

#pragma once
// Picture objects that keep the image file they were made from. A control
// hands such a picture to its container (a drag icon, a mouse pointer); the
// container draws it from the bytes alone, knowing nothing of the object
// behind the interface.
#include <cstdint>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"

namespace plat {

enum PictureType : int16_t {
    PICTYPE_UNINITIALIZED = -1,
    PICTYPE_NONE = 0,
    PICTYPE_BITMAP = 1,
    PICTYPE_METAFILE = 2,
    PICTYPE_ICON = 3,
    PICTYPE_ENHMETAFILE = 4,
};

// Not the standard picture table, whose identity fixes other methods: an
// identity of its own, answered beside the standard picture dispatch.
inline constexpr IID IID_IPictureFile = make_guid("8E54BB99-0FFF-4174-89E7-0785FE1F35EE");

// A picture's automation members are the standard picture's: Handle 0,
// hPal 2, Type 3, Width 4 and Height 5 (HIMETRIC), all read-only.
struct IPictureFile : IDispatch {
    virtual PictureType Type() const = 0;
    // The image file as loaded (what SaveAsFile writes back).
    virtual const std::string& Data() const = 0;
};

} // namespace plat

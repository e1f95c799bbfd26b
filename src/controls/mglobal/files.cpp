#include "mglobal/files.h"

#include <dlfcn.h>

#include <filesystem>

#include "mglobal/procedure.h"
#include "platform/runtime.h"

namespace tavoline {

std::string HoleDateiNamen(const platform::Runtime& rt, const std::string& name) {
    Procedure p("HoleDateiNamen");
    std::string pfad;
    p([&] { pfad = rt.proj().fullPath(name); });
    bool existiert = false;
    bool geprueft = false;
    p([&] {
        existiert = rt.hst().fileExists(pfad);
        geprueft = true;
    });
    if (!geprueft || existiert) return pfad;  // a failed check counts as existing
    std::string ergebnis = "";
    p([&] { rt.hst().messageBox("File '" + pfad + "' can not be loaded !"); });
    return ergebnis;
}

platform::Picture LadeBild(const platform::Runtime& rt, const std::string& name) {
    // Handles its own failure: one message, no report, no picture.
    try {
        platform::Picture bild = rt.hst().loadPicture(rt.proj().fullPath(name));
        bild.source = name;
        return bild;
    } catch (...) {
        try {
            rt.hst().messageBox("Picture '" + rt.proj().fullPath(name) + "' can not be loaded !");
        } catch (...) {
        }
        return {};
    }
}

namespace {
// An object of this library: its address tells dladdr which loaded file this copy is.
const char kAnker = 0;
}  // namespace

std::string HoleOCXNamen() {
    Procedure p("HoleOCXNamen");
    std::string name;
    p([&] {
        Dl_info info{};
        if (dladdr(&kAnker, &info) == 0 || !info.dli_fname) fail(FehlerNr::DateiNichtGefunden, "Library file name unknown");
        name = std::filesystem::path(info.dli_fname).stem().string();
    });
    return name;
}

}  // namespace tavoline

const char* tavoline_library_name() {
    static const std::string name = tavoline::HoleOCXNamen();
    return name.c_str();
}

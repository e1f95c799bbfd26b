#pragma once
// Files, pictures and the library's own name: every file name of the library is formed from the
// library name and the resolution text.
#include <string>

#include "platform/picture.h"
#include "platform/runtime.h"

namespace tavoline {

// Full path of a project file, or "" after the message "File '...' can not be loaded !".
std::string HoleDateiNamen(const platform::Runtime& rt, const std::string& name);
// The picture of a project-relative name, or no picture after "Picture '...' can not be loaded !".
platform::Picture LadeBild(const platform::Runtime& rt, const std::string& name);
// The file name of the running library, without directory and extension ("Tavoline").
std::string HoleOCXNamen();

}  // namespace tavoline

extern "C" {
// For a host that loads the library by file name: the library name as HoleOCXNamen gives it.
// Returns a pointer to a buffer that lives as long as the library.
const char* tavoline_library_name();
}

#pragma once
// Text of the settings file and the letter case of names: the file is 8-bit text in the panel's
// Western code page (Windows-1252); inside the library every String is UTF-8.
#include <string>
#include <string_view>

namespace tavoline {

// Windows-1252 bytes to UTF-8 (the five unassigned bytes map to the control characters of the same
// number, as the platform's own conversion does).
std::string AnsiNachUtf8(std::string_view ansi);

// Upper case of a UTF-8 text for the letters of that code page (ASCII and Latin-1 letters, plus
// š, œ, ž, ÿ); every other character, and any byte that is no valid UTF-8, stays as it is. Each
// character keeps its byte length, so a position found in the upper-cased text holds in the original.
std::string GrossSchrift(std::string_view utf8);

}  // namespace tavoline

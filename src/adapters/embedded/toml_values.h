#pragma once
// Runtime values from the project's TOML files: { type = "int16", value = 1 } or
// { type = "int32", values = [...] }, or a plain TOML value whose type is taken as it is.
#include <string>

#include <toml++/toml.h>

#include "platform/value.h"

namespace tavoline::platform {

Value tomlToValue(const toml::node& node, const std::string& where);
// Converts v to the given type with the runtime's checked conversions.
Value coerce(const Value& v, ValueType type);
ValueType typeByName(const std::string& name, const std::string& where);

}  // namespace tavoline::platform

#include "embedded/toml_values.h"

#include "common/failure.h"

namespace tavoline::platform {

ValueType typeByName(const std::string& n, const std::string& where) {
    if (n == "int16") return ValueType::Int16;
    if (n == "int32") return ValueType::Int32;
    if (n == "double") return ValueType::Double;
    if (n == "bool") return ValueType::Boolean;
    if (n == "string") return ValueType::String;
    fail(FehlerNr::Typenkonflikt, where + ": unknown type '" + n + "' (int16, int32, double, bool, string)");
}

Value coerce(const Value& v, ValueType type) {
    switch (type) {
        case ValueType::Int16: return v.toInteger();
        case ValueType::Int32: return v.toLong();
        case ValueType::Double: return v.toDouble();
        case ValueType::Boolean: return v.toBool();
        case ValueType::String: return v.toString();
        default: return v;
    }
}

namespace {
Value plain(const toml::node& n, const std::string& where) {
    if (auto i = n.value<std::int64_t>(); i && n.is_integer()) {
        if (*i >= INT32_MIN && *i <= INT32_MAX) return static_cast<std::int32_t>(*i);
        return static_cast<double>(*i);
    }
    if (auto d = n.value<double>(); d && n.is_floating_point()) return *d;
    if (auto b = n.value<bool>()) return *b;
    if (auto s = n.value<std::string>()) return *s;
    fail(FehlerNr::Typenkonflikt, where + ": unsupported value");
}
}  // namespace

Value tomlToValue(const toml::node& node, const std::string& where) {
    if (const toml::table* t = node.as_table()) {
        const std::string type = t->get("type") ? t->get("type")->value_or(std::string()) : std::string();
        const ValueType vt = typeByName(type, where);
        if (const toml::node* vs = t->get("values")) {
            const toml::array* a = vs->as_array();
            if (!a) fail(FehlerNr::Typenkonflikt, where + ": 'values' must be an array");
            std::vector<Value> el;
            for (const auto& e : *a) el.push_back(coerce(plain(e, where), vt));
            Value arr = Value::array(vt, el.size());
            for (std::size_t i = 0; i < el.size(); ++i) arr.at(i) = el[i];
            return arr;
        }
        if (const toml::node* v = t->get("value")) return coerce(plain(*v, where), vt);
        return coerce(Value(), vt);
    }
    if (const toml::array* a = node.as_array()) {
        std::vector<Value> el;
        for (const auto& e : *a) el.push_back(plain(e, where));
        return Value::array(std::move(el));
    }
    return plain(node, where);
}

}  // namespace tavoline::platform

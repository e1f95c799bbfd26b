#include "platform/value.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace tavoline::platform {

Value Value::array(ValueType element, std::size_t n) {
    Value v;
    v.type_ = ValueType::Array;
    v.elementType_ = element;
    Value zero;
    switch (element) {
        case ValueType::Boolean: zero = Value(false); break;
        case ValueType::Int16: zero = Value(std::int16_t{0}); break;
        case ValueType::Int32: zero = Value(std::int32_t{0}); break;
        case ValueType::Double: zero = Value(0.0); break;
        case ValueType::String: zero = Value(std::string()); break;
        default: break;
    }
    v.elements_ = std::make_shared<std::vector<Value>>(n, zero);
    return v;
}

Value Value::array(std::vector<Value> elements) {
    Value v;
    v.type_ = ValueType::Array;
    v.elementType_ = elements.empty() ? ValueType::Empty : elements.front().type();
    v.elements_ = std::make_shared<std::vector<Value>>(std::move(elements));
    return v;
}

namespace {
double parseNumber(const std::string& s) {
    std::string t = s;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    if (t.empty()) fail(FehlerNr::Typenkonflikt);
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0' || !std::isfinite(d)) fail(FehlerNr::Typenkonflikt);
    return d;
}
}  // namespace

double Value::toDouble() const {
    switch (type_) {
        case ValueType::Empty: return 0;
        case ValueType::String: return parseNumber(str_);
        case ValueType::Array: fail(FehlerNr::Typenkonflikt);
        default: return num_;
    }
}

Integer Value::toInteger() const { return Integer::fromDouble(toDouble()); }
Long Value::toLong() const { return Long::fromDouble(toDouble()); }

bool Value::toBool() const {
    if (type_ == ValueType::String) {
        if (str_ == "True" || str_ == "true" || str_ == "TRUE") return true;
        if (str_ == "False" || str_ == "false" || str_ == "FALSE") return false;
    }
    return toDouble() != 0;
}

std::string Value::toString() const {
    switch (type_) {
        case ValueType::Empty: return {};
        case ValueType::String: return str_;
        case ValueType::Boolean: return num_ != 0 ? "True" : "False";
        case ValueType::Int16:
        case ValueType::Int32: return std::to_string(static_cast<long long>(num_));
        case ValueType::Double: {
            if (num_ == std::floor(num_) && std::fabs(num_) < 1e15) return std::to_string(static_cast<long long>(num_));
            std::ostringstream o;
            o.precision(15);
            o << num_;
            return o.str();
        }
        case ValueType::Array: fail(FehlerNr::Typenkonflikt);
    }
    return {};
}

const std::vector<Value>& Value::elements() const {
    static const std::vector<Value> none;
    return elements_ ? *elements_ : none;
}

const Value& Value::at(std::size_t i) const {
    if (type_ != ValueType::Array) fail(FehlerNr::Typenkonflikt);
    if (i >= size()) fail(FehlerNr::IndexAusserhalb);
    return (*elements_)[i];
}

Value& Value::at(std::size_t i) {
    if (type_ != ValueType::Array) fail(FehlerNr::Typenkonflikt);
    if (i >= size()) fail(FehlerNr::IndexAusserhalb);
    if (elements_.use_count() > 1) elements_ = std::make_shared<std::vector<Value>>(*elements_);
    return (*elements_)[i];
}

bool Value::operator==(const Value& o) const {
    if (type_ != o.type_) return false;
    if (type_ == ValueType::String) return str_ == o.str_;
    if (type_ == ValueType::Array) return elements_ == o.elements_ || elements() == o.elements();
    return num_ == o.num_;
}

}  // namespace tavoline::platform

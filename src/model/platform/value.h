#pragma once
// A runtime variable's value: 16/32-bit integers, doubles, Booleans, strings and arrays of them
// (arrays indexed from 0). Conversions follow the runtime's rules and fail like it does.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/checked_int.h"

namespace tavoline::platform {

enum class ValueType { Empty, Boolean, Int16, Int32, Double, String, Array };

class Value {
public:
    Value() = default;
    Value(bool b) : type_(ValueType::Boolean), num_(b ? -1 : 0) {}  // NOLINT
    Value(std::int16_t v) : type_(ValueType::Int16), num_(v) {}     // NOLINT
    Value(std::int32_t v) : type_(ValueType::Int32), num_(v) {}     // NOLINT
    Value(Integer v) : Value(v.value()) {}                          // NOLINT
    Value(Long v) : Value(v.value()) {}                             // NOLINT
    Value(double v) : type_(ValueType::Double), num_(v) {}          // NOLINT
    Value(std::string s) : type_(ValueType::String), str_(std::move(s)) {}  // NOLINT
    Value(const char* s) : Value(std::string(s)) {}                 // NOLINT
    static Value array(ValueType element, std::size_t n);
    static Value array(std::vector<Value> elements);

    ValueType type() const { return type_; }
    bool isArray() const { return type_ == ValueType::Array; }

    // Conversions: numbers round half to even into integers; a text converts when it is a number;
    // a value that does not fit fails with "Overflow", one that is no number with "Type mismatch".
    Integer toInteger() const;
    Long toLong() const;
    double toDouble() const;
    bool toBool() const;  // any non-zero number is true
    std::string toString() const;

    // Arrays. Copies share their elements until one of them changes an element, so handing out
    // a PLC member (30 elements) costs no copy of its elements.
    std::size_t size() const { return elements_ ? elements_->size() : 0; }
    const Value& at(std::size_t i) const;  // fails with "Subscript out of range"
    Value& at(std::size_t i);              // the elements are this value's own from then on
    const std::vector<Value>& elements() const;
    ValueType elementType() const { return elementType_; }

    bool operator==(const Value& o) const;

private:
    ValueType type_ = ValueType::Empty;
    double num_ = 0;
    std::string str_;
    std::shared_ptr<std::vector<Value>> elements_;
    ValueType elementType_ = ValueType::Empty;
};

}  // namespace tavoline::platform

#pragma once
// Table, CSV and JSON output of the tools that list records.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavoline::cli {

// A JSON scalar as a cell: strings bare, null empty.
inline std::string cell(const nlohmann::ordered_json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", v.get<double>());
        return buf;
    }
    return v.dump();
}

inline std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Display width of UTF-8 text: one column per code point.
inline std::size_t columns(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Rows of objects with the given keys, as an aligned table or as CSV with a header line.
inline void printRows(std::ostream& out, const std::vector<std::string>& keys, const nlohmann::ordered_json& rows,
                      bool csv) {
    std::vector<std::vector<std::string>> cells;
    for (const auto& r : rows) {
        std::vector<std::string> line;
        for (const auto& k : keys) line.push_back(cell(r.contains(k) ? r[k] : nlohmann::ordered_json()));
        cells.push_back(std::move(line));
    }
    if (csv) {
        for (std::size_t k = 0; k < keys.size(); ++k) out << (k ? "," : "") << csvField(keys[k]);
        out << "\n";
        for (const auto& line : cells) {
            for (std::size_t k = 0; k < line.size(); ++k) out << (k ? "," : "") << csvField(line[k]);
            out << "\n";
        }
        return;
    }
    std::vector<std::size_t> width;
    for (const auto& k : keys) width.push_back(columns(k));
    for (const auto& line : cells)
        for (std::size_t k = 0; k < line.size(); ++k) width[k] = std::max(width[k], columns(line[k]));
    const auto print = [&](const std::vector<std::string>& line) {
        for (std::size_t k = 0; k < line.size(); ++k) {
            out << line[k];
            if (k + 1 < line.size()) out << std::string(width[k] - columns(line[k]) + 2, ' ');
        }
        out << "\n";
    };
    print(keys);
    for (const auto& line : cells) print(line);
}

}  // namespace tavoline::cli

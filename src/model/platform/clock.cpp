#include "platform/clock.h"

#include <ctime>

namespace tavoline::platform {

std::string isoTime(std::int64_t s) {
    const std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string isoTime(Clock::time_point t) {
    return isoTime(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

std::optional<std::int64_t> parseIsoTime(const std::string& s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    std::size_t used = 0;
    auto num = [&](std::size_t pos, std::size_t n, int& out) {
        if (pos + n > s.size()) return false;
        out = 0;
        for (std::size_t k = pos; k < pos + n; ++k) {
            if (s[k] < '0' || s[k] > '9') return false;
            out = out * 10 + (s[k] - '0');
        }
        return true;
    };
    if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d)) return std::nullopt;
    used = 10;
    if (s.size() > 10) {
        if ((s[10] != 'T' && s[10] != ' ') || !num(11, 2, h) || s.size() < 16 || s[13] != ':' || !num(14, 2, mi))
            return std::nullopt;
        used = 16;
        if (s.size() > 16 && s[16] == ':') {
            if (!num(17, 2, se)) return std::nullopt;
            used = 19;
        }
    }
    const std::string zone = s.substr(used);
    if (!zone.empty() && zone != "Z" && zone != "+00:00") return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
    // Days from the civil date (proleptic Gregorian), as std::chrono does it.
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    const std::int64_t days = std::chrono::sys_days(ymd).time_since_epoch().count();
    return days * 86400 + h * 3600 + mi * 60 + se;
}

}  // namespace tavoline::platform

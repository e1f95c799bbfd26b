#pragma once
// The state dump: one JSON object with the control's state, the items, every widget, the footer,
// the tile, the runtime variables, messages, failure reports, requests and widget writes.
#include <nlohmann/json.hpp>

#include <tavoline/session.h>

namespace tavoline::scenario {

nlohmann::ordered_json stateDump(Session& s);
nlohmann::ordered_json widgetJson(const platform::Widget& w);
nlohmann::ordered_json valueJson(const platform::Value& v);

}  // namespace tavoline::scenario

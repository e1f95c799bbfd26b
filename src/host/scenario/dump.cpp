#include "scenario/dump.h"

#include <chrono>

namespace tavoline::scenario {

using nlohmann::ordered_json;
using platform::Member;
using platform::Widget;

ordered_json valueJson(const platform::Value& v) {
    using platform::ValueType;
    switch (v.type()) {
        case ValueType::Empty: return nullptr;
        case ValueType::Boolean: return v.toBool();
        case ValueType::Int16:
        case ValueType::Int32: return v.toLong().value();
        case ValueType::Double: return v.toDouble();
        case ValueType::String: return v.toString();
        case ValueType::Array: {
            ordered_json a = ordered_json::array();
            for (const auto& e : v.elements()) a.push_back(valueJson(e));
            return a;
        }
    }
    return nullptr;
}

ordered_json widgetJson(const Widget& w) {
    ordered_json j;
    j["name"] = w.name();
    j["index"] = w.index() ? ordered_json(*w.index()) : ordered_json(nullptr);
    j["class"] = w.className();
    j["left"] = w.left();
    j["top"] = w.top();
    j["width"] = w.width();
    j["height"] = w.height();
    j["visible"] = w.visible();
    j["enabled"] = w.enabled();
    if (w.has(Member::Text)) j["text"] = w.text();
    if (w.has(Member::Caption)) j["caption"] = w.caption();
    if (w.has(Member::Value)) j["value"] = w.value();
    if (w.has(Member::ForeColor)) j["forecolor"] = platform::colourText(w.foreColor());
    if (w.has(Member::BackColor)) j["backcolor"] = platform::colourText(w.backColor());
    if (w.has(Member::Picture))
        j["picture"] = w.picture().empty() ? ordered_json(nullptr) : ordered_json(w.picture().source);
    if (w.has(Member::PictureLayout)) j["picture_layout"] = w.pictureLayout();
    if (w.has(Member::FontSize)) j["font_size"] = w.fontSize();
    if (w.has(Member::FontClass)) j["font_class"] = w.fontClass();
    if (w.has(Member::Alignment)) j["alignment"] = w.alignment();
    if (w.has(Member::RangeEnd)) j["range_end"] = w.rangeEnd();
    if (w.has(Member::FrameColour1))
        j["frame_colours"] = {platform::colourText(w.frameColour1()), platform::colourText(w.frameColour2())};
    if (w.has(Member::FrameWidth)) j["frame_width"] = w.frameWidth();
    if (w.has(Member::LowerLimit)) j["lower_limit"] = w.lowerLimit();
    if (w.has(Member::UpperLimit)) j["upper_limit"] = w.upperLimit();
    if (w.has(Member::X1)) {
        j["x1"] = w.x1();
        j["y1"] = w.y1();
        j["x2"] = w.x2();
        j["y2"] = w.y2();
    }
    if (const auto* d = dynamic_cast<const platform::InputDialogWidget*>(&w)) {
        j["active"] = d->active;
        j["edited_field"] = d->editedField ? ordered_json(d->editedField->name() + " " +
                                                          std::to_string(d->editedField->index().value_or(0)))
                                           : ordered_json(nullptr);
    }
    if (const auto* d = dynamic_cast<const platform::SettingsDialogWidget*>(&w)) {
        j["active"] = d->active;
        j["level"] = d->level;
        j["parameter_names"] = {d->parameter1, d->parameter2};
        j["has_focus"] = d->hasFocus;
        j["edited_field"] = d->editedField ? ordered_json(d->editedField->name() + " " +
                                                          std::to_string(d->editedField->index().value_or(0)))
                                           : ordered_json(nullptr);
    }
    if (const auto* h = dynamic_cast<const platform::HeaderWidget*>(&w)) {
        j["designation"] = h->designation;
        j["link_state"] = h->linkState;
    }
    return j;
}

namespace {

ordered_json presetJson(const PresetDef& p) {
    return {{"Lesezeichen", p.Lesezeichen}, {"var_name", p.var_name}, {"offset_or_bitno", p.offset_or_bitno.value()},
            {"abs_min", p.abs_min},         {"abs_max", p.abs_max},   {"Min", p.Min},
            {"Max", p.Max},                 {"Pass", p.Pass.value()}, {"Geladen", p.Geladen}};
}
}  // namespace

ordered_json stateDump(Session& s) {
    TVL& t = s.tvl();
    ordered_json d;
    ordered_json c;
    c["Width"] = t.Control().width();
    c["Height"] = t.Control().height();
    c["OCXName"] = t.OCXName;
    c["MaschinenNummer"] = t.MaschinenNummer.value();
    c["MaschinenName"] = t.MaschinenName;
    c["PasswortStufe"] = t.PasswortStufe.value();
    c["AenderungErlaubt"] = t.AenderungErlaubt;
    c["AnzeigeModus"] = t.AnzeigeModus.value();
    c["ZoomWert"] = t.ZoomWert.value();
    c["WerteGeaendert"] = t.WerteGeaendert;
    c["BestaetigungOffen"] = t.BestaetigungOffen;
    c["PasswortModus"] = t.PasswortModus;
    c["ExpansionOffen"] = t.ExpansionOffen;
    c["ExpansionZeile"] = t.ExpansionZeile.value();
    c["ModusAngezeigt"] = t.ModusAngezeigt.value();
    c["ZoomAngezeigt"] = t.ZoomAngezeigt.value();
    c["PresetIndex"] = t.PresetIndex.value();
    c["PresetKopie"] = {presetJson(t.PresetKopie(1)), presetJson(t.PresetKopie(2))};
    ordered_json ft = ordered_json::array();
    for (const auto& k : t.FußzeileTasten) ft.push_back({{"Bild", k.Bild}, {"Frei", k.Frei}});
    c["FußzeileTasten"] = ft;
    ordered_json ff = ordered_json::array();
    for (auto f : t.FußzeileFarben) ff.push_back(platform::colourText(static_cast<std::uint32_t>(f)));
    c["FußzeileFarben"] = ff;
    c["Kopf"] = ordered_json::array();
    for (auto k : t.Kopf) c["Kopf"].push_back(k.value());
    c["Faktoren"] = ordered_json::array();
    for (auto f : t.Faktoren) c["Faktoren"].push_back(f);
    c["Zuordnung"] = ordered_json::array();
    for (auto z : t.Zuordnung) c["Zuordnung"].push_back(z.value());
    c["TimerEnabled"] = t.Timer().enabled();
    c["BildReset"] = t.BildReset.empty() ? ordered_json(nullptr) : ordered_json(t.BildReset.source);
    c["BildInfo"] = t.BildInfo.empty() ? ordered_json(nullptr) : ordered_json(t.BildInfo.source);
    d["control"] = c;

    ordered_json items = ordered_json::array();
    for (const auto& w : t.Wartungen) {
        items.push_back({{"Text", w.Text},
                         {"Gruppe", w.Gruppe.value()},
                         {"ResetAngefordert", w.ResetAngefordert},
                         {"VorgabeGeaendert", w.VorgabeGeaendert},
                         {"Vorgabe", w.Vorgabe.value()},
                         {"ResetMarkiert", w.ResetMarkiert},
                         {"Istwert", w.Istwert.value()},
                         {"Intervall", w.Intervall.value()},
                         {"Letzter", w.Letzter.value()},
                         {"Zaehler", w.Zaehler.value()},
                         {"Faktor", w.Faktor},
                         {"Rest", w.Rest},
                         {"InBenutzung", w.InBenutzung},
                         {"RestStunden", w.RestStunden}});
    }
    d["items"] = items;

    ordered_json widgets = ordered_json::array();
    for (const auto& w : t.model().all()) widgets.push_back(widgetJson(*w));
    d["widgets"] = widgets;

    ordered_json footer = ordered_json::array();
    for (int k = 1; k <= platform::FooterWidget::kKeys; ++k) {
        const auto& key = t.Fußzeile().key(k);
        footer.push_back({{"key", k},
                          {"enabled", key.enabled},
                          {"colour", platform::colourText(key.colour)},
                          {"picture", key.picture},
                          {"text_number", key.textNumber}});
    }
    d["footer"] = footer;

    TVL_Expansion& x = t.Expansion();
    ordered_json tile = {{"Nummer", x.Nummer.value()},
                         {"IntervallWartung", x.IntervallWartung.value()},
                         {"LetzteWartung", x.LetzteWartung.value()},
                         {"NaechsteWartung", x.NaechsteWartung.value()},
                         {"Anzeigen", x.Anzeigen},
                         {"SymbolName", x.SymbolName},
                         {"Visible", t.TVL_ExpansionWidget().visible()},
                         {"Left", t.TVL_ExpansionWidget().left()},
                         {"Top", t.TVL_ExpansionWidget().top()},
                         {"Width", t.TVL_ExpansionWidget().width()},
                         {"Height", t.TVL_ExpansionWidget().height()},
                         {"Title", x.Beschriftung(0).text()}};
    tile["values"] = {x.SollWert(1).value(), x.SollWert(2).value(), x.SollWert(3).value()};
    d["tile"] = tile;

    ordered_json vars = ordered_json::object();
    for (const auto& [name, v] : s.variables().snapshot()) vars[name] = valueJson(v);
    d["variables"] = vars;
    d["messages"] = s.host().messages();
    ordered_json reports = ordered_json::array();
    for (const auto& r : s.reports())
        reports.push_back({{"number", r.number},
                           {"description", r.description},
                           {"source", r.source},
                           {"procedure", r.procedure},
                           {"first", r.first}});
    d["reports"] = reports;
    d["requests"] = s.project().requests();
    const platform::LinkStatus link = s.plc().link();
    d["link"] = {{"state", t.Header().linkState},
                 {"since", link.since ? ordered_json(platform::isoTime(*link.since)) : ordered_json(nullptr)},
                 {"data", platform::dataQualityName(link.data)}};
    d["writes"] = t.model().takeWrites();
    return d;
}

}  // namespace tavoline::scenario

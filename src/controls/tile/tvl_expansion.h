#pragma once
// The detail tile of one maintained module: title, symbol, interval, last and next maintenance.
// It stores what it is given, shows it, and raises Click when touched anywhere.
#include <functional>
#include <string>

#include "common/bounded_array.h"
#include "common/checked_int.h"
#include "platform/runtime.h"
#include "platform/widgets.h"

namespace tavoline {

class TVL_Expansion {
public:
    // Composes the tile's widgets inside `self` (the tile's place on the host screen) and
    // initialises them for the panel.
    TVL_Expansion(const platform::Runtime& rt, platform::WidgetModel& model, platform::Widget& self);

    // Write-only properties.
    void setLetzteWartung(Long v);
    void setNaechsteWartung(Long v);
    void setIntervallWartung(Long v);
    void setAnzeigen(bool v);
    void setNummer(Integer v);
    void setSymbolName(const std::string& v);

    std::function<void()> Click;  // the event

    void UserControl_Resize();

    // State, for the dump.
    Long NaechsteWartung{0}, IntervallWartung{0}, LetzteWartung{0};
    bool Anzeigen = false;
    std::string SymbolName;
    Integer Nummer{0};

    platform::Widget& self() const { return self_; }
    platform::Widget& PicBox() const { return *picBox_; }
    platform::Widget& Symbol(int i) const;
    platform::Widget& Beschriftung(int i) const;
    platform::Widget& SollWert(int i) const;

    static constexpr double kDesignBreite = 9630, kDesignHoehe = 2310;

private:
    void UserControl_Initialize();
    void WerteAnzeigen();
    void ModulClick();

    const platform::Runtime& rt_;  // the runtime of the control that holds the tile
    platform::WidgetModel& model_;
    platform::Widget& self_;
    platform::Widget* picBox_ = nullptr;
    bool symbolGeladen_ = false;
    Array<platform::Widget*, 0, 0> symbol_{};
    Array<platform::Widget*, 0, 3> beschriftung_{};
    Array<platform::Widget*, 1, 3> sollWert_{};
};

}  // namespace tavoline

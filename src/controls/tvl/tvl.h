#pragma once
// TVL: the maintenance display screen. Its state and handlers live here; the procedures of each
// subsystem are implemented in that subsystem's folder (maintenance/, input/, config/, tvl/).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/bounded_array.h"
#include "common/checked_int.h"
#include "config/preset_def.h"
#include "maintenance/plc_transfer.h"
#include "platform/picture.h"
#include "platform/runtime.h"
#include "platform/siblings.h"
#include "platform/widgets.h"
#include "tile/tvl_expansion.h"

namespace tavoline {

struct WartungsSatz {
    std::string Text;
    Integer Gruppe{0};
    bool ResetAngefordert = false;
    bool VorgabeGeaendert = false;
    Long Vorgabe{0};
    bool ResetMarkiert = false;
    Long Istwert{0};
    Long Intervall{0};
    Long Letzter{0};
    Long Zaehler{0};
    double Faktor = 0;
    double Rest = 0;
    bool InBenutzung = false;
    double RestStunden = 0;
};

struct FußzeileTaste {
    std::string Bild;
    bool Frei = false;
};

class TVL {
public:
    // Composes the screen in its design state on the given runtime; the host then calls
    // UserControl_Initialize.
    explicit TVL(platform::Runtime rt);
    ~TVL();
    TVL(const TVL&) = delete;
    TVL& operator=(const TVL&) = delete;

    // Public methods of the dispatch interface.
    void FußzeileFreigabe(bool Freigabe);
    void IniLesen();
    void IniSchreiben();
    void EingabeDarstellen(bool MitGruen);
    void WerteLesen(bool NurLesen);
    void WerteSchreiben();

    // Lifecycle handlers, called by the hosting platform.
    void UserControl_Initialize();
    void UserControl_Show();
    void Timer_Timer();
    void UserControl_Resize();
    void UserControl_Terminate();

    // Event handlers of the screen's widgets and sibling controls.
    void Fußzeile_TasteClick(Integer Taste);
    void TasteGross_Click();
    void TasteKlein_Click();
    void TasteAnzeige_Click(Integer Index);
    void TasteAnzeigeSym_Click(Integer Index);
    void Tasten_Click(Integer Index);
    void Weiter_Click(Integer Index);
    void TVL_Expansion_Click();
    void Sollwert_MouseDown(Integer Index, Integer Button, Integer Shift, float X, float Y);
    void Eingabemaske_EingabeAenderung();
    void Eingabemaske_Eingabefertig();
    void IniEingabe_EingabeFertig();
    void IniEingabe_LostFocus();

    // Redraw of the rows and of the tile.
    void DatenAnzeigen();
    void WeiterAnzeige();
    void BarAnzeigen(Integer r, Integer s);

    // ---- instance state ----
    std::string OCXName;
    Integer MaschinenNummer{0};
    std::string MaschinenName;
    Integer PasswortStufe{0};
    bool AenderungErlaubt = false;
    bool WerteGeaendert = false;
    bool PasswortModus = false;
    bool BestaetigungOffen = false;
    Array<FußzeileTaste, 1, 10> FußzeileTasten{};
    Array<std::int32_t, 1, 11> FußzeileFarben{};
    Integer AnzeigeModus{0};
    Long ZoomWert{0};
    bool ExpansionOffen = false;
    Integer ExpansionZeile{0};
    platform::Picture BildReset;
    platform::Picture BildInfo;

    Array<WartungsSatz, 1, 30> Wartungen{};
    Array<Long, 1, 10> Kopf{};
    Array<double, 1, 10> Faktoren{};
    Array<Integer, 1, 30> Zuordnung{};

    Integer ModusAngezeigt{0};
    Long ZoomAngezeigt{0};
    Array<WartungsSatz, 1, 30> ZuletztJeSatz{};
    Array<WartungsSatz, 1, 30> ZuletztJeZeile{};

    Array<PresetDef, 1, 350> PresetKopie{};
    Integer PresetIndex{0};

    // ---- the screen ----
    platform::WidgetModel& model() { return model_; }
    platform::Widget& Control() { return *control_; }
    platform::HeaderWidget& Header() { return *header_; }
    platform::Widget& Überschrift() { return *ueberschrift_; }
    platform::Widget& KopfBox() { return *kopfBox_; }
    platform::Widget& MenueBox() { return *menueBox_; }
    platform::Widget& HauptBox() { return *hauptBox_; }
    platform::FooterWidget& Fußzeile() { return *fusszeile_; }
    platform::InputDialogWidget& Eingabemaske() { return *eingabemaske_; }
    platform::SettingsDialogWidget& IniEingabe() { return *iniEingabe_; }
    platform::Widget& TVL_ExpansionWidget() { return *expansionWidget_; }
    TVL_Expansion& Expansion() { return *expansion_; }
    platform::Widget& Timer() { return *timer_; }
    platform::Widget& VWLanguage() { return *vwLanguage_; }
    platform::Widget& TasteGross() { return *tasteGross_; }
    platform::Widget& TasteKlein() { return *tasteKlein_; }
    platform::Widget& KopfText(int i) { return need(kopfText_(i)); }
    platform::Widget& KopfWert(int i) { return need(kopfWert_(i)); }
    platform::Widget& KopfSym(int i) { return need(kopfSym_(i)); }
    platform::Widget& TasteAnzeige(int i) { return need(tasteAnzeige_(i)); }
    platform::Widget& TasteAnzeigeSym(int i) { return need(tasteAnzeigeSym_(i)); }
    platform::Widget& LabelZoom(int i) { return need(labelZoom_(i)); }
    platform::Widget& LineZoom(int i) { return need(lineZoom_(i)); }
    platform::Widget& Feld(int i) { return need(feld_(i)); }
    platform::Widget& Beschriftung(int i) { return need(beschriftung_(i)); }
    platform::Widget& LabelWartung(int i) { return need(labelWartung_(i)); }
    platform::Widget& Symbol(int i) { return need(symbol_(i)); }
    platform::Widget& Anzeige(int i) { return need(anzeige_(i)); }
    platform::Widget& Tasten(int i) { return need(tasten_(i)); }
    platform::Widget& SollWert(int i) { return need(sollWert_(i)); }
    platform::Widget& Weiter(int i) { return need(weiter_(i)); }

    static constexpr double kBreite = 19200, kHoehe = 15360;  // design size in twips

    // The runtime this control runs on: its ports (variables, project, texts, host, clock, journal).
    const platform::Runtime& rt() const { return rt_; }

    // The write path between OKs: data left in the PLC, withdrawals to retry, the takeover watch.
    const PlcUebergabe& Uebergabe() const { return uebergabe_; }
    // A committed change the PLC has not taken over in time.
    bool UebernahmeFehlt() const { return uebergabe_.uebernahmeFehlt; }
    // On every tick with contact to the PLC: uncertain writes decided, withdrawals retried, the
    // takeover watched.
    void UebergabePruefen();

private:
    static platform::Widget& need(platform::Widget* w);
    void Compose();          // the design-time composition of the screen
    void Layout();           // the layout pass of the creation
    void FußzeileLesen();    // the footer layout read of every show
    bool DialogAktiv();      // either dialog's active flag; a failed read counts as not active
    void BestaetigungBeenden(const char* prozedur);  // footer keys 10 and 11 back to normal
    bool StufeReicht(int presetEintrag) const;       // the access check of one action
    // Whether the rows of one action take touches: by the access check, and in the setup mode at
    // level 5 also while the action's level was never loaded, so that the supervisor can set it.
    bool ZeileOffen(int presetEintrag) const;
    // The operator's present login, taken afresh; row keys, value fields and footer key 4 follow a
    // change at once, and the setup mode ends when the level drops below 5.
    void AnmeldungPruefen();
    void SetupSollwert(Integer Index);  // opening the settings dialog from a touch
    // Places a dialog beside the touched row: right of the anchor for the left column, left of it
    // for the right one; its vertical position stays.
    void DialogPlatzieren(platform::Widget& dialog, Integer Index);

    // The write path (maintenance/plc_write.cpp).
    bool UebergabeKlaeren(bool melden);       // uncertain writes decided from what the PLC holds
    bool Zuruecknehmen(bool melden);          // withdraws what an ESC'd OK left in the PLC
    void Festschreiben();                     // the change flag is in: pending changes end
    void NachFestschreiben(bool warAusstehend);  // committed outside an OK: the confirmation ends
    bool UebergabeOffen() const;              // data of ours in the PLC without a change flag
    void Protokoll(int item, bool reset, double alt, std::optional<double> neu, const char* ergebnis);
    PlcUebergabe uebergabe_;

    platform::Runtime rt_;
    platform::WidgetModel model_;
    platform::Widget* control_ = nullptr;
    platform::HeaderWidget* header_ = nullptr;
    platform::Widget* ueberschrift_ = nullptr;
    platform::Widget* kopfBox_ = nullptr;
    platform::Widget* menueBox_ = nullptr;
    platform::Widget* hauptBox_ = nullptr;
    platform::FooterWidget* fusszeile_ = nullptr;
    platform::InputDialogWidget* eingabemaske_ = nullptr;
    platform::SettingsDialogWidget* iniEingabe_ = nullptr;
    platform::Widget* expansionWidget_ = nullptr;
    std::unique_ptr<TVL_Expansion> expansion_;
    platform::Widget* timer_ = nullptr;
    platform::Widget* vwLanguage_ = nullptr;
    platform::Widget* tasteGross_ = nullptr;
    platform::Widget* tasteKlein_ = nullptr;
    Array<platform::Widget*, 1, 24> kopfText_{}, kopfSym_{};
    Array<platform::Widget*, 1, 10> kopfWert_{};
    Array<platform::Widget*, 1, 4> tasteAnzeige_{}, tasteAnzeigeSym_{};
    Array<platform::Widget*, 1, 6> labelZoom_{};
    Array<platform::Widget*, 1, 8> lineZoom_{};
    Array<platform::Widget*, 1, 2> feld_{};
    Array<platform::Widget*, 1, 30> beschriftung_{}, labelWartung_{}, symbol_{}, anzeige_{}, tasten_{}, sollWert_{},
        weiter_{};
};

// Zoom steps of the bars' full scale.
inline constexpr std::int32_t kZoomStufen[] = {500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};

}  // namespace tavoline

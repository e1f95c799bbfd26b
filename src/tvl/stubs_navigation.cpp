#include "tvl/tvl.h"
namespace tavoline {
void TVL::FußzeileFreigabe(bool) {}
void TVL::Fußzeile_TasteClick(Integer) {}
void TVL::TasteGross_Click() {}
void TVL::TasteKlein_Click() {}
void TVL::TasteAnzeige_Click(Integer) {}
void TVL::TasteAnzeigeSym_Click(Integer) {}
void TVL::Tasten_Click(Integer) {}
void TVL::Weiter_Click(Integer) {}
void TVL::TVL_Expansion_Click() {}
bool TVL::DialogAktiv() { return false; }
void TVL::BestaetigungBeenden(const char*) {}
bool TVL::StufeReicht(int) const { return false; }
void TVL::AnmeldungPruefen() {}
}  // namespace tavoline

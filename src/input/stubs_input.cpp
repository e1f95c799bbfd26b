#include "tvl/tvl.h"
namespace tavoline {
void TVL::EingabeDarstellen(bool) {}
void TVL::Sollwert_MouseDown(Integer, Integer, Integer, float, float) {}
void TVL::Eingabemaske_EingabeAenderung() {}
void TVL::Eingabemaske_Eingabefertig() {}
void TVL::IniEingabe_EingabeFertig() {}
void TVL::IniEingabe_LostFocus() {}
void TVL::SetupSollwert(Integer) {}
}  // namespace tavoline

#include "tvl/tvl.h"
namespace tavoline {
void TVL::WerteLesen(bool) {}
void TVL::WerteSchreiben() {}
void TVL::DatenAnzeigen() {}
void TVL::WeiterAnzeige() {}
void TVL::BarAnzeigen(Integer, Integer) {}
}  // namespace tavoline

// Settings load and save of TVL: the footer layout read of every show, IniLesen, IniSchreiben.
#include "common/procedure.h"
#include "tvl/tvl.h"

namespace tavoline {

void TVL::FußzeileLesen() {}
void TVL::IniLesen() {}
void TVL::IniSchreiben() {}

}  // namespace tavoline

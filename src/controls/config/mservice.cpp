#include "config/mservice.h"

namespace tavoline {

MServiceDaten& MService() {
    static MServiceDaten daten;
    return daten;
}

}  // namespace tavoline

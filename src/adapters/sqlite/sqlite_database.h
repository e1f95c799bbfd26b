#pragma once
// The data-access port on SQLite: what the preset store is given to open its database with.
#include <memory>
#include <string>

#include "platform/database.h"

namespace tavoline::platform::sqlite {

std::unique_ptr<Datenbank> oeffneVorhandene(const std::string& pfad, int busyTimeoutMs);

}  // namespace tavoline::platform::sqlite

#pragma once
// Journal rows of an OK's writes: one per item whose interval or reset request was written, or
// could not be.
#include "platform/journal.h"

namespace tavoline {

class TVL;

// kind "interval": old -> new interval in the screen's units; kind "reset": old = the reference
// value at the request, new empty. Without a journal nothing is recorded; a row that cannot be
// stored fails the step.
void SchreibenProtokollieren(TVL& t, const char* kind, int item, platform::JournalValue alt, platform::JournalValue neu,
                             const char* ergebnis);

}  // namespace tavoline

#include "platform/runtime.h"

#include "common/failure.h"

namespace tavoline::platform {

namespace {
Runtime gRuntime;
template <class T>
T& need(T* p, const char* what) {
    if (!p) fail(FehlerNr::ObjektFehlt, std::string("Object variable or With block variable not set (") + what + ")");
    return *p;
}
}  // namespace

const char* dataQualityName(DataQuality q) {
    switch (q) {
        case DataQuality::Current: return "current";
        case DataQuality::Stale: return "stale";
        case DataQuality::None: return "none";
    }
    return "none";
}

Runtime& runtime() { return gRuntime; }
void installRuntime(const Runtime& r) { gRuntime = r; }
VariableAccess& variables() { return need(gRuntime.variables, "variable access"); }
ProjectService& project() { return need(gRuntime.project, "project service"); }
LanguageTexts& texts() { return need(gRuntime.texts, "language texts"); }
Host& host() { return need(gRuntime.host, "host"); }

}  // namespace tavoline::platform

#include "platform/runtime.h"

#include "common/failure.h"

namespace tavoline::platform {

namespace {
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

VariableAccess& Runtime::vars() const { return need(variables, "variable access"); }
ProjectService& Runtime::proj() const { return need(project, "project service"); }
LanguageTexts& Runtime::txt() const { return need(texts, "language texts"); }
Host& Runtime::hst() const { return need(host, "host"); }

}  // namespace tavoline::platform

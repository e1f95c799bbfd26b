#pragma once
// The ports through which the controls reach the world. Each has an embedded implementation
// (adapters/embedded) that needs nothing outside the process; real adapters sit behind the same
// interfaces (adapters/modbus, adapters/sqlite, the Qt panel).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/database.h"
#include "platform/journal.h"
#include "platform/picture.h"
#include "platform/value.h"

namespace tavoline::platform {

// Runtime variables by name; a PLC structure member arrives as one array indexed from 0.
class VariableAccess {
public:
    virtual ~VariableAccess() = default;
    virtual Value read(const std::string& name) = 0;               // unknown name: fails
    virtual void write(const std::string& name, const Value& v) = 0;  // unknown name: fails
    virtual std::vector<std::pair<std::string, Value>> snapshot() = 0;  // every variable, for the dump
};

// The outcome of one write request to the PLC.
enum class WriteOutcome {
    Done,     // acknowledged: the PLC holds the values
    Failed,   // did not reach the PLC (refused, or never sent)
    Unknown,  // sent, but no answer came: only reading the registers back tells
};
struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Done;
    std::string reason;  // why, when not Done
    bool done() const { return outcome == WriteOutcome::Done; }
};

// Whether the values the channel hands out are from its last poll.
enum class DataQuality {
    Current,  // from the last poll
    Stale,    // the link is lost; the last values are kept
    None,     // no poll has succeeded yet
};
const char* dataQualityName(DataQuality q);  // "current", "stale", "none"

struct LinkStatus {
    bool connected = true;
    DataQuality data = DataQuality::Current;
    // When the link went into its present state (connected or lost); none for an in-process PLC.
    std::optional<std::chrono::system_clock::time_point> since;
    // When the values handed out were polled; none before the first poll.
    std::optional<std::chrono::system_clock::time_point> valuesOf;
    std::string reason;  // why the link is lost
};

// The PLC data block behind channel "Ch1": members by name ("tvl_kopf", ...).
class PlcChannel {
public:
    virtual ~PlcChannel() = default;
    virtual Value readMember(const std::string& member) = 0;
    virtual void writeMember(const std::string& member, const Value& v) = 0;
    virtual std::vector<std::string> members() = 0;

    // Elements [first, first + values.size()) of an array member (a scalar member: first 0, one
    // value), in one request; nothing else of the member is touched.
    virtual WriteResult writeElements(const std::string& member, std::size_t first,
                                      const std::vector<Value>& values) = 0;
    // One element of a 16-bit member changed by the protocol's mask write:
    // new = (old AND andMask) OR (orMask AND NOT andMask). A PLC without mask write gets the
    // element as last read with the masks applied.
    virtual WriteResult maskWrite(const std::string& member, std::size_t element, std::uint16_t andMask,
                                  std::uint16_t orMask) = 0;
    // The member as the PLC holds it now, asked for afresh; fails when no answer comes.
    virtual Value readBack(const std::string& member) { return readMember(member); }
    // How long the PLC may take to take a raised change flag over, in seconds.
    virtual int takeoverSeconds() const { return 10; }

    // Simulated time: one call per simulated second (the simulated PLC advances; a real link waits,
    // bounded, for the next complete poll so scenarios stay deterministic).
    virtual void advance(double /*seconds*/) {}
    // The same without waiting for the network (a panel's tick).
    virtual void advanceWithoutWaiting(double seconds) { advance(seconds); }
    // The link and the quality of the values handed out.
    virtual LinkStatus link() { return {}; }
    // Link state for the header: empty when there is nothing to say.
    virtual std::string linkState() { return {}; }

    // Runs on the calling thread while a request is on the wire, until `finished` (set from
    // another thread) turns true. By default the caller simply blocks; a window keeps painting.
    using Waiter = std::function<void(const std::function<bool()>& finished)>;
    virtual void setWaiter(Waiter) {}
};

class ProjectService {
public:
    virtual ~ProjectService() = default;
    // Full path of a project-relative name; never outside the project folder.
    virtual std::string fullPath(const std::string& name) = 0;
    virtual void request(std::int32_t number) = 0;
    virtual std::int16_t changePermission() = 0;
    virtual const std::vector<std::int32_t>& requests() const = 0;
};

class LanguageTexts {
public:
    virtual ~LanguageTexts() = default;
    // "@Group.Key" or "Group.Key" in the current language; no text: a result starting with "@".
    virtual std::string text(const std::string& reference) = 0;
    virtual bool rightToLeft() const = 0;
    virtual std::string language() const = 0;
};

// Timer, message boxes, event dispatch, screen metrics, files and pictures of the hosting platform.
class Host {
public:
    virtual ~Host() = default;
    virtual void messageBox(const std::string& text) = 0;  // modal, OK only, no caption of its own
    virtual void doEvents() = 0;                           // lets pending events run once
    virtual double twipsPerPixelX() const { return 15; }
    virtual double twipsPerPixelY() const { return 15; }
    virtual bool fileExists(const std::string& path) = 0;  // plain files only
    virtual Picture loadPicture(const std::string& path) = 0;  // fails on any load failure
    virtual const std::vector<std::string>& messages() const = 0;
};

// The outside error-message component: "ErrMessage" and "CloseMe".
class ErrorComponent {
public:
    virtual ~ErrorComponent() = default;
    virtual void ErrMessage(double& number, std::string& description, std::string& source,
                            std::string& procedure, bool first) = 0;
    virtual void CloseMe() = 0;
};

struct Report {
    double number = 0;
    std::string description, source, procedure;
    bool first = false;
};

struct Runtime {
    VariableAccess* variables = nullptr;
    // The PLC block of channel "Ch1" for the write path (element writes, read-back, link state).
    PlcChannel* plc = nullptr;
    ProjectService* project = nullptr;
    LanguageTexts* texts = nullptr;
    Host* host = nullptr;
    // Creates the error-message component; returns null (or throws) when it cannot be created.
    std::function<std::unique_ptr<ErrorComponent>()> errorComponentFactory;
    // The run's clock and the maintenance record; a runtime without a journal records nothing.
    Clock* clock = nullptr;
    Journal* journal = nullptr;
    // Opens the preset database (the data-access engine).
    DatenbankOeffnen openDatabase;
    // Recent reports, kept for the state dump whichever component instance received them.
    std::vector<Report>* recentReports = nullptr;

    std::unique_ptr<ErrorComponent> createErrorComponent() const {
        return errorComponentFactory ? errorComponentFactory() : nullptr;
    }

    // The ports a control needs; a missing one fails the step like an unset object variable.
    VariableAccess& vars() const;
    ProjectService& proj() const;
    LanguageTexts& txt() const;
    Host& hst() const;
};

}  // namespace tavoline::platform

#pragma once
// Opening channel "Ch1" over Modbus TCP for a program: the panel and the command-line tool install
// it so that `--plc modbus://HOST:PORT` (or `channel = "modbus"` in project.toml) reaches a PLC.
#include <memory>
#include <string>

#include <tavoline/runtime.h>

namespace tavoline::platform::modbus {

// `address` is "modbus://HOST:PORT" (or "modbus": the project's host and port); the unit id, poll
// period, timeout and register map come from [plc] of the project's project.toml.
std::unique_ptr<PlcChannel> openModbusChannel(const std::string& address, const std::string& projectTomlPath);

}  // namespace tavoline::platform::modbus

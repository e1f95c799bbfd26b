#include "modbus/modbus_factory.h"

#include "modbus/modbus_channel.h"

namespace tavoline::platform::modbus {

std::unique_ptr<PlcChannel> openModbusChannel(const std::string& address, const std::string& projectTomlPath) {
    ModbusSettings s = loadModbusSettings(projectTomlPath);
    applyAddress(s, address);
    return std::make_unique<ModbusChannel>(std::move(s));
}

}  // namespace tavoline::platform::modbus

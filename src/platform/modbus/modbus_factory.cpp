#include "platform/modbus/modbus_factory.h"

#include "platform/modbus/modbus_channel.h"
#include "scenario/session.h"

namespace tavoline::platform::modbus {

std::unique_ptr<PlcChannel> openModbusChannel(const std::string& address, const std::string& projectTomlPath) {
    ModbusSettings s = loadModbusSettings(projectTomlPath);
    applyAddress(s, address);
    return std::make_unique<ModbusChannel>(std::move(s));
}

void installModbusFactory() { scenario::setModbusFactory(&openModbusChannel); }

}  // namespace tavoline::platform::modbus

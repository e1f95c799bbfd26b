#pragma once
// libmosquitto wants one mosquitto_lib_init() per process before the first client; and the settings
// every client of the product makes before it connects.
#include <mosquitto.h>

#include <mutex>
#include <string>

namespace tavoline::mqtt {

inline void ensureMosquittoLib() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// MQTT 3.1.1, the user with the secret read from its file, and TLS with the CA file (the system's
// CAs without one). Returns what could not be set, or null.
inline const char* configureClient(mosquitto* m, bool tls, const std::string& username, const std::string& password,
                                   const std::string& caFile) {
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!username.empty() &&
        mosquitto_username_pw_set(m, username.c_str(), password.empty() ? nullptr : password.c_str()) != MOSQ_ERR_SUCCESS)
        return "cannot set the MQTT user";
    if (tls) {
        const char* ca = caFile.empty() ? nullptr : caFile.c_str();
        if (mosquitto_tls_set(m, ca, ca ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS)
            return "cannot use the MQTT CA file";
    }
    return nullptr;
}

}  // namespace tavoline::mqtt

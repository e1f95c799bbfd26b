#pragma once
// libmosquitto wants one mosquitto_lib_init() per process before the first client.
#include <mosquitto.h>

#include <mutex>

namespace tavoline::mqtt {

inline void ensureMosquittoLib() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace tavoline::mqtt

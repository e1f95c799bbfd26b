// The smallest host, built with nothing but pkg-config:
//
//   c++ host.cpp $(pkg-config --cflags --libs tavoline) -o host
//   ./host PROJECT
//
// It opens a panel session on the project with the simulated PLC, lets one second pass and prints
// the library's name for its own files, the machine number and the first group counter.
#include <iostream>

#include <tavoline/session.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: host PROJECT\n";
        return 2;
    }
    tavoline::scenario::PanelOptions options;
    options.project = argv[1];
    options.plc = "sim";
    try {
        tavoline::scenario::Session session(options);
        session.create();
        session.show();
        session.tick();
        const tavoline::TVL& tvl = session.tvl();
        std::cout << tvl.OCXName << " machine " << tvl.MaschinenNummer.value() << " counter 1 "
                  << tvl.Kopf(1).value() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "host: " << e.what() << "\n";
        return 1;
    }
}

// The machine's events that call for a check: waking, a new address.
#pragma once

namespace ddns {

// What the machine tells the program that may have moved its address.
enum class SystemEvent {
    Resumed,       // woke from sleep
    AddressAdded,  // an interface gained an address: the network is (back) up
};

// Where the platform hands these events, on the user interface's thread.
class SystemEventSink {
public:
    virtual ~SystemEventSink() = default;
    virtual void OnSystemEvent(SystemEvent event) = 0;
};

}  // namespace ddns

#pragma once

namespace ddns {

// The update cycle as the settings code reaches it.
class CycleControl {
public:
    virtual ~CycleControl() = default;
    virtual void ApplyInterval() = 0;
    virtual void UpdateDNS() = 0;
};

}  // namespace ddns

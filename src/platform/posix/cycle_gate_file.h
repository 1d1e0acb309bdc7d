// The cycle gate as a lock on a file beside the settings.
#pragma once

#include <string>

#include "core/cycle_gate.h"

namespace ddns {

// The gate as an advisory lock on a file beside the machine's store, which only those who may
// write the store can open (so nobody else can hold it). A user who cannot open it sends for a
// store of their own, and passes without it.
class FileCycleGate : public CycleGate {
public:
    explicit FileCycleGate(std::string path) : path_(std::move(path)) {}
    ~FileCycleGate() override;
    FileCycleGate(const FileCycleGate&) = delete;
    FileCycleGate& operator=(const FileCycleGate&) = delete;

    bool Enter(NetworkWait& wait) override;
    void Leave() override;

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace ddns

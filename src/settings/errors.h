// The settings' exceptions and their messages.
#pragma once

#include <stdexcept>
#include <string>

namespace ddns {

// A failure with a message for the user; what the program refuses itself.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of the registry accessor, always naming the value concerned.
class ERegistryException : public Exception {
public:
    using Exception::Exception;

    static ERegistryException SetData(const std::string& name) {
        return ERegistryException("Failed to set data for '" + name + "'");
    }
    static ERegistryException GetData(const std::string& name) {
        return ERegistryException("Failed to get data for '" + name + "'");
    }
    static ERegistryException InvalidType(const std::string& name) {
        return ERegistryException("Invalid data type for '" + name + "'");
    }
};

}  // namespace ddns

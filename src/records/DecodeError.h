#pragma once

#include <stdexcept>
#include <string>

namespace pellix {

// A service reply that does not match its record: a required key missing or null, a value of the wrong
// type, a number that is not a whole signed 64-bit value. Always fails the whole reply.
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace pellix

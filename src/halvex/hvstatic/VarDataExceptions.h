#pragma once

#include <exception>

/// A value was read as a kind that it does not have.
struct TypeErrorException : std::exception {
    const char* what() const noexcept override { return "VarData type error"; }
};

/// For users of a dictionary to whom a missing key is an error. VarData itself never throws it.
struct KeyErrorException : std::exception {
    const char* what() const noexcept override { return "VarData key error"; }
};

/// VarData::DeserializeWithoutSize was given a damaged record.
struct DeserializationErrorException : std::exception {
    const char* what() const noexcept override { return "VarData deserialization error"; }
};

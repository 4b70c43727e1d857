#pragma once

#include <stdexcept>
#include <string>

namespace vorrelind {

// A text that should have been a number was not one.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An integer division or remainder by zero that the program asked for.
class EDivByZero : public std::runtime_error {
 public:
  EDivByZero() : std::runtime_error("Division by zero") {}
};

}  // namespace vorrelind

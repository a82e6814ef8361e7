// The base of objects that implement interfaces but are freed by their owner,
// never by reference counting.
#pragma once

class TInterface {
 public:
  TInterface() = default;
  TInterface(const TInterface&) = delete;
  TInterface& operator=(const TInterface&) = delete;
  virtual ~TInterface() = default;
};

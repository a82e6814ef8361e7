// The root of the agent's classes.
#pragma once

#include <string>

class ServiceObject {
 public:
  explicit ServiceObject(const char* className = "ServiceObject") : className_(className) {}
  ServiceObject(const ServiceObject&) = default;
  ServiceObject& operator=(const ServiceObject&) = default;
  virtual ~ServiceObject() = default;

  // The name of the class, as set when the object was built: classes that
  // share ServiceObject as a virtual base set their own name in their
  // constructor, so the most-derived one wins.
  const char* ClassName() const { return className_; }

 protected:
  void SetClassName(const char* className) { className_ = className; }

 private:
  const char* className_;
};

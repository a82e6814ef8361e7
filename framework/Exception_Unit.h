// The failures the framework raises, and the message of whatever failure a
// catch block is handling.
#pragma once

#include <cxxabi.h>

#include <QByteArray>
#include <QString>

#include <exception>
#include <utility>

class Exception : public std::exception {
 public:
  explicit Exception(QString Message) : Message(std::move(Message)), Utf8(this->Message.toUtf8()) {}
  const char* what() const noexcept override { return Utf8.constData(); }
  const QString& GetMessage() const noexcept { return Message; }

 private:
  QString Message;
  QByteArray Utf8;
};

// A thread ended by force unwinds from its next wait (a forced unwind, as
// pthread_exit does). Every catch-all on such a path lets it pass first:
//   catch (abi::__forced_unwind&) { throw; } catch (...) { ... }
// That clause binds a reference to no object, which the undefined-behaviour
// checker would report: functions that hold one are marked with this.
#define FORCED_UNWIND_PASSES __attribute__((no_sanitize("null")))

// The same rule for a catch (...) that handles the failure itself: called
// first in it, this lets a forced unwind go on and returns for any other
// failure, which stays the one being handled.
void PassForcedUnwind();

// The message of the failure being handled; call it inside a catch block only.
QString CurrentExceptionMessage();
